/*
 * Puts access levels behind modal dialogs that share one pattern: an entry function prepares a
 * dialog, runs exec() and hands the answer to Finish, which reads the widgets and, on OK, passes
 * the level to LoadSaveAccessLevels. The password dialog lives on the stack for one call, while
 * the two grid editors are kept and loaded again for every run. Signal edits reach the caller's
 * records cell by cell, whereas action levels stay in the grid until Finish. In both grids Recolor
 * compares the rows with the level field and sets their colour and editability. Qt reports changes
 * made by code like those typed by the user, so the handlers rely on a loading flag or on signal
 * blockers.
 */
#include "vizirad/core/access_dialogs.h"

#include "vizirad/core/access.h"
#include "vizirad/core/context.h"
#include "vizirad/core/language.h"
#include "vizirad/core/message_table.h"
#include "platform/text/format.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vz {

namespace {

constexpr int kTranslateTag = 10000000;
constexpr int kCodeDaysDefault = 90; // the code-issuing calendar starts here
constexpr int kCodeDaysMax = 180;    // and goes no further
constexpr int kActionLevelMax = 29;  // the highest level an action may require
constexpr int kTitleButtonsRoom = 160; // a title bar's icon, buttons and margins, in pixels

// Red sits in the lowest byte, the reverse of the usual RRGGBB order: 0x0000FF becomes QColor(255,
// 0, 0), which is red and not blue.
QColor FromBgr(int32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// Unlike Named, also sets the dynamic "tag" property, so a widget whose text is to stay as written
// here, such as OKBtn, goes through Named instead.
template <class W>
W* Marked(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    w->setProperty("tag", kTranslateTag);
    return w;
}

template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

QString ValidUntil(TDateTime end)
{
    // In FormatDateTime "mm" is the month, while Qt's own formats, as used for CalendarEnd, need
    // "MM" for it; the two patterns are not interchangeable.
    return QStringLiteral("Действует до ") + FormatDateTime(u"dd.mm.yyyy", end);
}

const QString kNotValid = QStringLiteral("Не действителен");

// Spin buttons for the level columns of the grids.
class LevelDelegate : public QStyledItemDelegate {
public:
    LevelDelegate(int min, int max, QObject* parent)
        : QStyledItemDelegate(parent), min_(min), max_(max)
    {
    }
    // Only the editor's creation is replaced. The base class moves the number between cell and
    // spin box through the box's user property, its value, so an edit made here stays within
    // min_..max_.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override
    {
        auto* spin = new QSpinBox(parent);
        spin->setRange(min_, max_);
        return spin;
    }

private:
    int min_;
    int max_;
};

// Setting a background makes the grid emit itemChanged for the cell, so callers must have their
// handler blocked or flagged off first. Cells without an item are skipped.
void SetRowColor(QTableWidget* grid, int row, int32_t bgr)
{
    for (int c = 0; c < grid->columnCount(); ++c)
        if (QTableWidgetItem* item = grid->item(row, c))
            item->setBackground(FromBgr(bgr));
}

// Changes the editable flag alone and leaves the other item flags as they are. It also emits
// itemChanged, with the same duty for callers as SetRowColor. Columns before fromColumn are not
// touched.
void SetRowEditable(QTableWidget* grid, int row, bool editable, int fromColumn = 0)
{
    for (int c = fromColumn; c < grid->columnCount(); ++c) {
        QTableWidgetItem* item = grid->item(row, c);
        if (!item)
            continue;
        item->setFlags(editable ? item->flags() | Qt::ItemIsEditable
                                : item->flags() & ~Qt::ItemIsEditable);
    }
}

std::optional<int> CellInt(const QTableWidgetItem* item)
{
    // The item must not be null. Going through text lets a number set by code and one typed as a
    // string convert alike; text that is no integer gives an empty optional.
    return TryStrToInt(item->data(Qt::EditRole).toString().trimmed());
}

void ConfigureLevelField(QSpinBox* field, int level)
{
    // Blocked because both setRange and setValue can emit valueChanged, which would run a dialog's
    // Recolor before its rows are loaded. The spin box clamps the value: level 7 gives range 4..7
    // showing 7, level 2 gives 4..5 showing 4.
    const QSignalBlocker block(field);
    field->setRange(kDialogMinLevel, DialogLevelMax(level));
    field->setValue(level);
}

} // namespace

int DialogLevelMax(int level) { return level > kDialogMinLevel ? level : kDialogMinLevel + 1; }

// ---- TPasswordDlg ----

TPasswordDlg::TPasswordDlg(int current, QWidget* parent) : QDialog(parent), current_(current)
{
    setObjectName(QStringLiteral("PasswordDlg"));
    setWindowTitle(QStringLiteral("Изменение уровня доступа"));

    EdInputPasw = Named(new QLineEdit(this), "EdInputPasw");
    EdInputPasw->setEchoMode(QLineEdit::Password);
    BTestPasw = Marked(new QPushButton(QStringLiteral("Проверить"), this), "BTestPasw");
    SELevel = Named(new QSpinBox(this), "SELevel");
    ConfigureLevelField(SELevel, current);
    LTimeDo = Named(new QLabel(this), "LTimeDo");
    BNew = Marked(new QPushButton(QStringLiteral("Новый"), this), "BNew");
    // Stays disabled until TestPassword succeeds; IssueNewCode checks proven_ as well, since the
    // calendar and the level field call it too.
    BNew->setEnabled(false);
    OKBtn = Named(new QPushButton(QStringLiteral("OK"), this), "OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = Marked(new QPushButton(QStringLiteral("Отмена"), this), "CancelBtn");

    PanelNew = Named(new QFrame(this), "PanelNew");
    PanelNew->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The issuing fields are children of PanelNew, not of the dialog, so hiding or showing the
    // panel takes them all along.
    CalendarEnd = Named(new QDateEdit(PanelNew), "CalendarEnd");
    CalendarEnd->setCalendarPopup(true);
    CalendarEnd->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    SENewLev = Named(new QSpinBox(PanelNew), "SENewLev");
    ENewPasw = Named(new QLineEdit(PanelNew), "ENewPasw");
    ENewPasw->setReadOnly(true);
    LNewTime = Named(new QLabel(PanelNew), "LNewTime");
    // Every field has its caption, translated like the form's other texts.
    const auto caption = [](QWidget* field, const char* name, const char* text) {
        // The caption gets the field's own parent, so those of the issuing fields appear and
        // vanish with PanelNew.
        auto* label = Marked(new QLabel(QString::fromUtf8(text), field->parentWidget()), name);
        label->setBuddy(field);
        return label;
    };
    auto* newGrid = new QGridLayout(PanelNew);
    newGrid->addWidget(caption(CalendarEnd, "LCalendarEnd", "Действует до"), 0, 0);
    newGrid->addWidget(caption(SENewLev, "LNewLev", "Уровень"), 0, 1);
    newGrid->addWidget(CalendarEnd, 1, 0);
    newGrid->addWidget(SENewLev, 1, 1);
    newGrid->addWidget(caption(ENewPasw, "LNewPasw", "Новый код"), 2, 0, 1, 2);
    newGrid->addWidget(ENewPasw, 3, 0, 1, 2);
    newGrid->addWidget(LNewTime, 4, 0, 1, 2);
    PanelNew->hide();

    auto* top = new QGridLayout();
    top->addWidget(caption(EdInputPasw, "LInputPasw", "Пароль или код"), 0, 0);
    top->addWidget(EdInputPasw, 0, 1);
    top->addWidget(BTestPasw, 0, 2);
    top->addWidget(LTimeDo, 1, 1, 1, 2);
    top->addWidget(caption(SELevel, "LLevel", "Уровень доступа"), 2, 0);
    top->addWidget(SELevel, 2, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(BNew);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(PanelNew);
    all->addLayout(buttons);

    // Wide enough for the window manager to show the whole title beside
    // its buttons.
    setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + kTitleButtonsRoom);

    // Connected after the widgets are filled, so the values set above start no handler.
    connect(BTestPasw, &QPushButton::clicked, this, [this] { TestPassword(); });
    connect(BNew, &QPushButton::clicked, this, [this] { IssueNewCode(); });
    connect(CalendarEnd, &QDateEdit::dateChanged, this, [this] { IssueNewCode(); });
    connect(SENewLev, &QSpinBox::valueChanged, this, [this] { IssueNewCode(); });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Copies the field's palette and changes only the Base role, the background behind the text, so
// its other colours stay.
void TPasswordDlg::SetEditColor(int32_t bgr)
{
    QPalette p = EdInputPasw->palette();
    p.setColor(QPalette::Base, FromBgr(bgr));
    EdInputPasw->setPalette(p);
    EdInputPasw->setAutoFillBackground(true);
}

TDateTime TPasswordDlg::LastEndDate() const
{
    // A code can be issued for at most 180 days, and one who proved a level
    // with a code cannot issue codes that outlast it.
    TDateTime last = Clock::Date() + kCodeDaysMax;
    // An end date of 0 means the level was proven without a limit of its own, and the 180 days
    // stand alone. With a code that has 30 days left, the result is today + 30.
    if (provenEnd_ != 0)
        last = std::min(last, provenEnd_);
    return last;
}

bool TPasswordDlg::TestPassword()
{
    // CheckPassword takes the selected level in and may hand back another one; from here on level
    // is what was proven, not what was selected.
    int level = SELevel->value();
    TDateTime end = 0;
    // A failed check returns before proven_ and provenEnd_ are touched, so they keep describing
    // the last successful one.
    if (!CheckPassword(EdInputPasw->text(), end, level)) {
        SetEditColor(kPasswordBadColor);
        LTimeDo->setText(kNotValid);
        return false;
    }
    SetEditColor(kPasswordGoodColor);
    LTimeDo->setText(end != 0 ? ValidUntil(end) : QString());
    proven_ = level;
    provenEnd_ = end;
    {
        const QSignalBlocker block(SELevel);
        // The maximum has to rise before setValue, or the spin box would clamp the proven level:
        // with a field of 4..5, a proven 9 would end up as 5. std::max keeps a wider range from
        // shrinking.
        SELevel->setMaximum(std::max(SELevel->maximum(), level));
        SELevel->setValue(level);
    }
    BNew->setEnabled(true);
    {
        // Each change of these two fields would otherwise call IssueNewCode with the other one not
        // yet set. With both blocked, the single call at the end works on the final date and
        // level.
        const QSignalBlocker b1(CalendarEnd);
        const QSignalBlocker b2(SENewLev);
        const TDateTime today = Clock::Date();
        CalendarEnd->setDateRange(ToQDate(today), ToQDate(LastEndDate()));
        // Starts at today + 90 unless the limit comes sooner: a master password gives day 90 of
        // 180, a code with 30 days left gives day 30. The range is set first because setDate is
        // bound by it.
        CalendarEnd->setDate(ToQDate(std::min(today + kCodeDaysDefault, LastEndDate())));
        SENewLev->setRange(kDialogMinLevel, SELevel->maximum());
        SENewLev->setValue(SELevel->value());
    }
    PanelNew->show();
    // The dialog was laid out with the panel hidden and has to grow to make room for it.
    adjustSize();
    IssueNewCode();
    return true;
}

void TPasswordDlg::IssueNewCode()
{
    // Without a proven level nothing is issued and the fields stay as they are.
    if (proven_ == 0)
        return;
    // The limit is applied here as well, so it does not rest on the calendar's range alone.
    const TDateTime end = std::min(FromQDate(CalendarEnd->date()), LastEndDate());
    const QString code = IssueCode(SENewLev->value(), end);
    ENewPasw->setText(code);
    TDateTime checkedEnd = 0;
    int checkedLevel = SENewLev->value();
    // The new code is run through the same check that a typed one gets, and the label shows the
    // end date that check returns rather than the calendar's. An empty code or a failed check
    // shows the "not valid" text.
    if (!code.isEmpty() && CheckPassword(code, checkedEnd, checkedLevel))
        LNewTime->setText(ValidUntil(checkedEnd));
    else
        LNewTime->setText(kNotValid);
}

int TPasswordDlg::Finish(bool accepted)
{
    // A cancelled dialog saves nothing, even after a successful check. An opening level of 2 still
    // comes back as 4.
    if (!accepted)
        return std::max(current_, kDialogMinLevel);
    int level = SELevel->value();
    NoteLevelChange(current_, level, proven_ > 0 ? provenEnd_ : 0);
    LoadSaveAccessLevels(1, level);
    return level;
}

int ChangeAccessLevel(int current)
{
    TPasswordDlg dlg(current, QApplication::activeWindow());
    TranslateForm(&dlg, QStringLiteral("PasDlg"));
    const bool ok = dlg.exec() == QDialog::Accepted;
    // Finish reads the widgets after exec() has returned, so it must run while dlg is still alive.
    return dlg.Finish(ok);
}

// ---- TFBlockAccess ----

TFBlockAccess::TFBlockAccess(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FBlockAccess"));
    setWindowTitle(QStringLiteral("Редактор сигналов"));

    SignGrid = Named(new QTableWidget(this), "SignGrid");
    SignGrid->setColumnCount(7);
    // The column order is a contract between these widths, the seven headings from message 649 on,
    // FillRow and CellEdited: name, read level, write level, unit, format, minimum, maximum.
    // Moving a column means changing all of them.
    const int widths[7] = {190, 70, 72, 66, 48, 55, 62};
    QStringList headings;
    for (int c = 0; c < 7; ++c) {
        headings << Msg(649 + c);
        SignGrid->setColumnWidth(c, widths[c]);
    }
    SignGrid->setHorizontalHeaderLabels(headings);
    // A view does not take ownership of its delegates, so the dialog is made their parent. The
    // remaining columns use the default editor, and CellEdited has to check what is typed there.
    SignGrid->setItemDelegateForColumn(1, new LevelDelegate(kMinAccessLevel, kMaxAccessLevel, this));
    SignGrid->setItemDelegateForColumn(2, new LevelDelegate(kMinAccessLevel, kMaxAccessLevel, this));
    SENowLevel = Named(new QSpinBox(this), "SENowLevel");
    GetKey = Marked(new QPushButton(QStringLiteral("Ключ"), this), "GetKey");
    SaveCheck = Marked(new QCheckBox(QStringLiteral("Сохранять изменения в XML"), this), "SaveCheck");
    OKBtn = Named(new QPushButton(QStringLiteral("OK"), this), "OKBtn");
    CloseBtn = Marked(new QPushButton(QStringLiteral("Закрыть"), this), "CloseBtn");

    auto* bar = new QHBoxLayout();
    bar->addWidget(SENowLevel);
    bar->addWidget(GetKey);
    bar->addWidget(SaveCheck);
    bar->addStretch();
    bar->addWidget(OKBtn);
    bar->addWidget(CloseBtn);
    auto* all = new QVBoxLayout(this);
    all->addWidget(SignGrid);
    all->addLayout(bar);
    resize(620, 420);

    // Fires for changes of text, colour and flags alike, whoever makes them; loading_ is what lets
    // CellEdited tell the user's edits apart.
    connect(SignGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        CellEdited(item);
    });
    connect(SENowLevel, &QSpinBox::valueChanged, this, [this] { Recolor(); });
    connect(GetKey, &QPushButton::clicked, this, [this] { AskKey(); });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TFBlockAccess::Load(const QString& caption, std::span<TParamDef> params, int level)
{
    // A view of the caller's records, not a copy: they must stay in place until Finish, and
    // accepted cell edits are written into them at once rather than on OK.
    params_ = params;
    setWindowTitle(QStringLiteral("Доступ-") + caption);
    ConfigureLevelField(SENowLevel, level);
    // Covers the filling of the whole grid; without it every cell set by FillRow would come back
    // through CellEdited as an edit.
    loading_ = true;
    SignGrid->clearContents();
    SignGrid->setRowCount(int(params.size()));
    for (int r = 0; r < int(params.size()); ++r)
        FillRow(r);
    loading_ = false;
    Recolor();
}

int TFBlockAccess::Level() const { return SENowLevel->value(); }

void TFBlockAccess::FillRow(int row)
{
    const TParamDef& p = params_[size_t(row)];
    // Saves the flag instead of simply clearing it at the end: Load calls this with loading_
    // already true, and it must still be true for the following rows.
    const bool was = loading_;
    loading_ = true;
    auto put = [&](int col, const QVariant& value) {
        // Reuses an existing item, so its colour and flags survive a refill; after clearContents
        // there is none and a new one is made.
        QTableWidgetItem* item = SignGrid->item(row, col);
        if (!item) {
            item = new QTableWidgetItem();
            SignGrid->setItem(row, col, item);
        }
        item->setData(Qt::EditRole, value);
    };
    put(0, p.Name);
    put(1, int(p.AccR));
    put(2, int(p.AccW));
    put(3, p.Unit);
    put(4, int(p.Format));
    put(5, FloatToStr(p.Min));
    put(6, FloatToStr(p.Max));
    loading_ = was;
}

void TFBlockAccess::Recolor()
{
    const int level = Level();
    const bool was = loading_;
    loading_ = true;
    // Bounded by both counts because Finish empties params_ while the grid keeps its rows, and a
    // change of the level field can still arrive here.
    for (int r = 0; r < SignGrid->rowCount() && r < int(params_.size()); ++r) {
        const TParamDef& p = params_[size_t(r)];
        int32_t color = kAccessOpenColor;
        // Reading needs a level above AccR, writing only one equal to AccW. At level 5, AccR 5 is
        // coloured hidden; AccR 4 with AccW 6 is read-only; AccR 4 with AccW 5 is open.
        if (p.AccR >= level)
            color = kAccessHiddenColor;
        else if (p.AccW > level)
            color = kAccessReadOnlyColor;
        SetRowColor(SignGrid, r, color);
        SetRowEditable(SignGrid, r, p.AccW <= level);
    }
    loading_ = was;
}

void TFBlockAccess::CellEdited(QTableWidgetItem* item)
{
    if (loading_ || !item)
        return;
    const int row = item->row();
    const int col = item->column();
    // Rows can outlive the records, as in Recolor, so the index is checked before the span is
    // used.
    if (row < 0 || row >= int(params_.size()))
        return;
    TParamDef& p = params_[size_t(row)];
    const QString text = item->data(Qt::EditRole).toString();
    switch (col) {
    case 0:
        p.Name = text.left(kParamNameMax);
        break;
    case 1:
    case 2:
        // Text that does not convert or is out of range leaves the record alone, and FillRow below
        // then restores the cell. The range check also comes before the narrowing to int8_t.
        if (const auto v = CellInt(item); v && *v >= kMinAccessLevel && *v <= kMaxAccessLevel)
            (col == 1 ? p.AccR : p.AccW) = int8_t(*v);
        break;
    case 3:
        p.Unit = text.left(kUnitMax);
        break;
    case 4:
        // 0 to 255 is what uint8_t can hold: a typed 300 is dropped here instead of wrapping to
        // 44.
        if (const auto v = CellInt(item); v && *v >= 0 && *v <= 255)
            p.Format = uint8_t(*v);
        break;
    case 5:
    case 6:
        if (const auto v = TryStrToFloat(text.trimmed()))
            (col == 5 ? p.Min : p.Max) = *v;
        break;
    default:
        break;
    }
    // The row shows what the record holds: an edit that did not convert
    // goes back to the stored value.
    FillRow(row);
    // These two columns decide the row's colour and whether it can be edited; the others affect
    // neither.
    if (col == 1 || col == 2)
        Recolor();
}

void TFBlockAccess::AskKey()
{
    const int level = RunAccessDialog(Level());
    const QSignalBlocker block(SENowLevel);
    // Only ever widens the range, and does so before setValue, which would otherwise clamp the new
    // level to the old maximum.
    SENowLevel->setMaximum(std::max(SENowLevel->maximum(), DialogLevelMax(level)));
    SENowLevel->setValue(level);
    // Called by hand because the blocked field does not report its new value.
    Recolor();
}

int TFBlockAccess::Finish(bool accepted, int& level)
{
    // The dialog is kept after the call but the caller's records may not be, so the view is
    // dropped on OK and Close alike.
    params_ = {};
    if (!accepted)
        return 1;
    level = Level();
    LoadSaveAccessLevels(1, level);
    return SaveCheck->isChecked() ? 2 : 1;
}

int EditSignals(const QString& caption, std::span<TParamDef> params, int& level)
{
    // Answers before BlockAccessDialog, so a block without parameters does not even create the
    // dialog.
    if (params.empty())
        return 0;
    TFBlockAccess& dlg = BlockAccessDialog();
    dlg.Load(caption, params, level);
    const bool ok = dlg.exec() == QDialog::Accepted;
    return dlg.Finish(ok, level);
}

// ---- TFActionDlg ----

TFActionDlg::TFActionDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FActionDlg"));
    setWindowTitle(QStringLiteral("Доступ к действиям"));

    ActGrid = Named(new QTableWidget(this), "ActGrid");
    ActGrid->setColumnCount(2);
    ActGrid->setHorizontalHeaderLabels({Msg(126), Msg(142)});
    ActGrid->setColumnWidth(0, 200);
    ActGrid->setColumnWidth(1, 100);
    ActGrid->setItemDelegateForColumn(1, new LevelDelegate(1, kActionLevelMax, this));
    SELevel = Named(new QSpinBox(this), "SELevel");
    HelpBtn = Named(new QPushButton(QStringLiteral("?"), this), "HelpBtn");
    OKBtn = Named(new QPushButton(QStringLiteral("OK"), this), "OKBtn");
    CancelBtn = Marked(new QPushButton(QStringLiteral("Отмена"), this), "CancelBtn");

    auto* bar = new QHBoxLayout();
    bar->addWidget(SELevel);
    bar->addWidget(HelpBtn);
    bar->addStretch();
    bar->addWidget(OKBtn);
    bar->addWidget(CancelBtn);
    auto* all = new QVBoxLayout(this);
    all->addWidget(ActGrid);
    all->addLayout(bar);
    resize(360, 420);

    // Recolor itself changes items, so it blocks the grid while it works; otherwise this
    // connection would call it again from within.
    connect(ActGrid, &QTableWidget::itemChanged, this, [this] { Recolor(); });
    connect(SELevel, &QSpinBox::valueChanged, this, [this] { Recolor(); });
    connect(HelpBtn, &QPushButton::clicked, this, [this] { AskKey(); });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TFActionDlg::Load(QObject* list1, QObject* list2, int level)
{
    list1_ = list1;
    list2_ = list2;
    // Without the block, an item change during the build would run Recolor while the new row has
    // no entry in actions_ yet, and it would index past the end.
    const QSignalBlocker block(ActGrid);
    // Rows are made once per dialog. Entry r of actions_ belongs to grid row r, which the
    // functions below depend on, so rows must not be sorted or removed on their own.
    if (!built_) {
        built_ = true;
        for (QObject* list : {list1, list2}) {
            if (!list)
                continue;
            // Takes only the direct children of a list; actions nested deeper are not shown.
            for (QAction* a : list->findChildren<QAction*>(Qt::FindDirectChildrenOnly)) {
                if (ActionTag(a) <= 0)
                    continue;
                const int row = ActGrid->rowCount();
                ActGrid->insertRow(row);
                auto* caption = new QTableWidgetItem(a->text());
                caption->setFlags(caption->flags() & ~Qt::ItemIsEditable);
                ActGrid->setItem(row, 0, caption);
                ActGrid->setItem(row, 1, new QTableWidgetItem());
                actions_.emplace_back(a);
            }
        }
    }
    for (int r = 0; r < int(actions_.size()); ++r) {
        const QAction* a = actions_[size_t(r)];
        // The levels are read anew on each call. A tag of 40 is shown as 29, and an action deleted
        // since the build, whose QPointer is now null, as 0.
        const int tag = a ? std::min(ActionTag(a), kActionLevelMax) : 0;
        ActGrid->item(r, 1)->setData(Qt::EditRole, tag);
    }
    ConfigureLevelField(SELevel, level);
    Recolor();
}

void TFActionDlg::Recolor()
{
    const QSignalBlocker block(ActGrid);
    const int level = SELevel->value();
    for (int r = 0; r < ActGrid->rowCount(); ++r) {
        // A cell that holds no integer counts as the highest level.
        const int required = CellInt(ActGrid->item(r, 1)).value_or(kMaxAccessLevel);
        // Equality is enough here: at level 10 a row requiring 10 is open. Raising that row to 12
        // closes it at once, because the edit itself leads back here. A row whose action is gone
        // is closed at any level.
        const bool reached = required <= level && actions_[size_t(r)];
        SetRowColor(ActGrid, r, reached ? kAccessOpenColor : kAccessHiddenColor);
        // Starts at column 1 so that the captions keep the read-only flag they got in Load.
        SetRowEditable(ActGrid, r, reached, 1);
    }
}

void TFActionDlg::AskKey()
{
    const int level = RunAccessDialog(SELevel->value());
    // Passing 0 on would not mean "no change": setValue would clamp it to the field's minimum, 4,
    // and lose the current level.
    if (level == 0)
        return;
    const QSignalBlocker block(SELevel);
    SELevel->setMaximum(std::max(SELevel->maximum(), DialogLevelMax(level)));
    SELevel->setValue(level);
    Recolor();
}

bool TFActionDlg::Finish(bool accepted, int& level)
{
    if (!accepted)
        return false;
    level = SELevel->value();
    for (int r = 0; r < int(actions_.size()); ++r) {
        QAction* a = actions_[size_t(r)];
        const std::optional<int> v = CellInt(ActGrid->item(r, 1));
        // Rows without a living action, and cells that hold no number or one below 1, leave the
        // tag as it was.
        if (a && v && *v >= 1)
            SetActionTag(a, std::min(*v, kActionLevelMax));
    }
    // Comes after the loop because the lists are handed over with it, and their actions must carry
    // the new tags by then.
    LoadSaveAccessLevels(1, level, list1_, list2_);
    return true;
}

bool EditActionAccess(QObject* list1, QObject* list2, int& level)
{
    TFActionDlg& dlg = ActionAccessDialog();
    // Set on every call, replacing the title the constructor gave.
    dlg.setWindowTitle(ApplicationTitle());
    dlg.Load(list1, list2, level);
    const bool ok = dlg.exec() == QDialog::Accepted;
    return dlg.Finish(ok, level);
}

// ---- Kept dialogs ----

namespace {

QPointer<TFBlockAccess>& BlockAccessInstance()
{
    // QPointer turns null by itself when the dialog is deleted, whether by the quit signal or by
    // DestroyAccessDialogs, so the next BlockAccessDialog call builds a new one instead of using a
    // dead pointer.
    static QPointer<TFBlockAccess> instance;
    return instance;
}

QPointer<TFActionDlg>& ActionDlgInstance()
{
    static QPointer<TFActionDlg> instance;
    return instance;
}

} // namespace

TFBlockAccess& BlockAccessDialog()
{
    QPointer<TFBlockAccess>& p = BlockAccessInstance();
    if (!p) {
        p = new TFBlockAccess();
        // The dialog has no parent that would delete it, so the end of the application does. qApp
        // must exist by the first call.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, p, &QObject::deleteLater);
    }
    return *p;
}

TFActionDlg& ActionAccessDialog()
{
    QPointer<TFActionDlg>& p = ActionDlgInstance();
    if (!p) {
        p = new TFActionDlg();
        // Done once, at creation, since the dialog is kept; the password dialog is translated on
        // each call because it is built anew.
        TranslateForm(p, p->objectName());
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, p, &QObject::deleteLater);
    }
    return *p;
}

void DestroyAccessDialogs()
{
    // Deleting a null pointer does nothing, so dialogs never opened and repeated calls are fine.
    // References obtained earlier from the two accessors are dead after this.
    delete BlockAccessInstance().data();
    delete ActionDlgInstance().data();
}

} // namespace vz
