#include "platform/grid/grid_view.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <QApplication>
#include <QWheelEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDrag>
#include <QHeaderView>
#include <QMimeData>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTextLayout>

#include <vector>

namespace vz {

namespace {

// A pane that shows the fixed part of a grid over the scrolling view. It
// shares the view's model and selection; clicks on it are the
// grid's clicks.
class FixedPaneView : public QTableView {
public:
    FixedPaneView(GridModel& grid, QWidget* parent) : QTableView(parent), grid_(grid)
    {
        setFocusPolicy(Qt::NoFocus);
        horizontalHeader()->hide();
        verticalHeader()->hide();
        horizontalHeader()->setMinimumSectionSize(1);
        verticalHeader()->setMinimumSectionSize(1);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setFrameShape(QFrame::NoFrame);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setContextMenuPolicy(Qt::NoContextMenu);
        setAutoScroll(false);
    }

    // A band shows where the view's scroll bars say, on its own axis; the
    // shared current cell never scrolls it (it would put a value row in
    // the heading band).
    void scrollTo(const QModelIndex&, ScrollHint) override {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        QTableView::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && index.isValid())
            grid_.Click(index.column() + 1, index.row() + 1);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        QTableView::mouseDoubleClickEvent(event);
        if (index.isValid())
            grid_.DoubleClick(index.column() + 1, index.row() + 1);
    }
    // The wheel scrolls the grid under the pane.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }

private:
    GridModel& grid_;
};

// The whole number a cell's value is: a number, or a text that is one
// ("41"); none for a text with more to it ("6 %"), which a spin box would
// misread.
std::optional<int> WholeNumber(const QVariant& value)
{
    bool ok = false;
    int n = 0;
    switch (value.typeId()) {
    case QMetaType::QString:
        n = value.toString().trimmed().toInt(&ok);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
        n = value.toInt(&ok);
        break;
    default:
        break;
    }
    return ok ? std::optional<int>(n) : std::nullopt;
}

// The moment a date-time cell's value is: the value itself, or its text
// read by the row's format; invalid when it holds none.
QDateTime EditDateTime(const QVariant& value, const QString& format)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().startOfDay();
    return QDateTime::fromString(value.toString(), format);
}

// Gives a band the model of `view` when it first shows, with the lines as
// the view shows them; a band the grid has none of follows no rows.
void AttachPane(QTableView* pane, QTableView& view)
{
    if (pane->model())
        return;
    pane->setModel(view.model());
    pane->setSelectionModel(view.selectionModel());
    // Its lines as the view shows them.
    pane->verticalHeader()->setDefaultSectionSize(view.verticalHeader()->defaultSectionSize());
    for (int c = 0; c < view.model()->columnCount(); ++c) {
        pane->setColumnHidden(c, view.isColumnHidden(c));
        pane->setColumnWidth(c, view.columnWidth(c));
    }
    for (int r = 0; r < view.model()->rowCount(); ++r) {
        pane->setRowHidden(r, view.isRowHidden(r));
        if (pane->rowHeight(r) != view.rowHeight(r))
            pane->setRowHeight(r, view.rowHeight(r));
    }
}

} // namespace

QColor BgrToQColor(int32_t bgr)
{
    if (bgr == kGridKeepColor)
        return {};
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

int32_t QColorToBgr(const QColor& c)
{
    if (!c.isValid())
        return kGridKeepColor;
    return GridRgb(c.red(), c.green(), c.blue());
}

// ---- GridTableModel ----

GridTableModel::GridTableModel(GridModel& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid), rows_(grid.RowCount())
{
    connect(&grid_, &GridModel::changed, this, &GridTableModel::OnChanged);
}

void GridTableModel::OnChanged(int what, QRect cells)
{
    if (what & kGridStructureChanged) {
        beginResetModel();
        rows_ = grid_.RowCount();
        endResetModel();
        return;
    }
    // Rows taken out and added: the views keep every other row as it is
    // (its layout, selection and place) and lay out only the new ones.
    if (what & kGridRowsChanged) {
        const GridRowChange& change = grid_.RowChange();
        if (change.removedCount > 0) {
            beginRemoveRows({}, change.removedFirst - 1,
                            change.removedFirst + change.removedCount - 2);
            rows_ -= change.removedCount;
            endRemoveRows();
        }
        if (change.appendedCount > 0) {
            beginInsertRows({}, change.appendedFirst - 1,
                            change.appendedFirst + change.appendedCount - 2);
            rows_ += change.appendedCount;
            endInsertRows();
        }
    }
    if ((what & kGridCellsChanged) && !cells.isEmpty()) {
        const QRect r = cells.intersected(QRect(1, 1, grid_.ColCount(), grid_.RowCount()));
        if (!r.isEmpty())
            emit dataChanged(index(r.top() - 1, r.left() - 1), index(r.bottom() - 1, r.right() - 1));
    }
}

void GridTableModel::SetHeadings(const QStringList& headings)
{
    headings_ = headings;
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return section >= 0 && section < headings_.size() ? headings_.at(section) : QString();
    return QAbstractTableModel::headerData(section, orientation, role);
}

int GridTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int GridTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : grid_.ColCount();
}

QVariant GridTableModel::data(const QModelIndex& index, int role) const
{
    const int col = index.column() + 1;
    const int row = index.row() + 1;
    if (!index.isValid() || !grid_.Contains(col, row))
        return {};
    const GridControl control = grid_.EffectiveControl(col, row);
    switch (role) {
    case Qt::DisplayRole:
        if (control == GridControl::Check)
            return {};
        return grid_.Text(col, row);
    case Qt::EditRole:
        if (const GridModel::CellValue& value = grid_.EditValue) {
            if (QVariant v = value(grid_, col, row); v.isValid())
                return v;
        }
        return grid_.Text(col, row);
    case Qt::CheckStateRole:
        if (control != GridControl::Check)
            return {};
        return grid_.Checked(col, row) ? Qt::Checked : Qt::Unchecked;
    case Qt::BackgroundRole: {
        const QColor c = BgrToQColor(grid_.EffectiveColor(col, row));
        if (c.isValid())
            return c;
        return {};
    }
    case Qt::ForegroundRole:
        return BgrToQColor(grid_.EffectiveFont(col, row).color);
    case Qt::FontRole:
        return ToQFont(grid_.EffectiveFont(col, row));
    case Qt::TextAlignmentRole:
        if (grid_.Centered(col, row))
            return int(Qt::AlignCenter);
        return {};
    default:
        return {};
    }
}

bool GridTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int col = index.column() + 1;
    const int row = index.row() + 1;
    if (!index.isValid() || !grid_.Contains(col, row) || grid_.EffectiveReadOnly(col, row))
        return false;
    if (role == Qt::CheckStateRole) {
        const bool on = value.toInt() == Qt::Checked;
        grid_.EditText(col, row, on ? QStringLiteral("1") : QStringLiteral("0"));
        return true;
    }
    if (role == Qt::EditRole) {
        grid_.EditText(col, row, value.toString());
        return true;
    }
    return false;
}

Qt::ItemFlags GridTableModel::flags(const QModelIndex& index) const
{
    const int col = index.column() + 1;
    const int row = index.row() + 1;
    if (!index.isValid() || !grid_.Contains(col, row))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (grid_.EffectiveReadOnly(col, row))
        return f;
    if (grid_.EffectiveControl(col, row) == GridControl::Check)
        return f | Qt::ItemIsUserCheckable;
    return f | Qt::ItemIsEditable;
}

QStringList GridTableModel::mimeTypes() const { return {QLatin1String(kGridCellMimeType)}; }

QMimeData* GridTableModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    const QModelIndex& i = indexes.front();
    return MakeGridCellMime(grid_, i.column() + 1, i.row() + 1);
}

// ---- GridDelegate ----

GridDelegate::GridDelegate(GridModel& grid, QObject* parent)
    : QStyledItemDelegate(parent), grid_(grid)
{
}

QRect GridDelegate::ButtonRect(const QRect& cell)
{
    const int w = std::min(16, cell.width() / 2);
    return QRect(cell.right() - w + 1, cell.top(), w, cell.height());
}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    const int col = index.column() + 1;
    const int row = index.row() + 1;
    switch (grid_.EffectiveControl(col, row)) {
    case GridControl::Combo: {
        auto* box = new QComboBox(parent);
        box->addItems(grid_.ComboItems(col, row));
        return box;
    }
    case GridControl::Spin: {
        // A cell without a whole number to start from is edited as text.
        if (!WholeNumber(index.data(Qt::EditRole)))
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* spin = new QSpinBox(parent);
        spin->setRange(-999999999, 999999999);
        return spin;
    }
    case GridControl::DateTime: {
        const GridDateTimeDef def = grid_.DateTimeDef(row);
        auto* edit = new QDateTimeEdit(parent);
        edit->setDisplayFormat(def.format);
        edit->setCalendarPopup(true);
        edit->setMinimumDate(QDate::fromString(def.minDate, Qt::ISODate));
        edit->setMaximumDate(QDate::fromString(def.maxDate, Qt::ISODate));
        edit->setToolTip(def.caption);
        return edit;
    }
    default:
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QMetaProperty user = editor->metaObject()->userProperty();
    const QVariant opened = editor->property(kOpenedAt);
    // The view loads the editor again when the cell changes while it is
    // open. One the operator has typed in keeps what he typed, and counts
    // from the cell's new value: a value typed back to the old one is an
    // edit too.
    const bool typed = editor->property(kTyped).toBool() ||
                       (opened.isValid() && user.isValid() && user.read(editor) != opened);
    if (typed) {
        editor->setProperty(kTyped, true);
        editor->setProperty(kOpenedAt, LoadedValue(editor, index));
        return;
    }
    Load(editor, index);
    if (user.isValid())
        editor->setProperty(kOpenedAt, user.read(editor));
}

void GridDelegate::Load(QWidget* editor, const QModelIndex& index) const
{
    const int row = index.row() + 1;
    // The editor starts from the cell's value, not from the text shown.
    const QVariant value = index.data(Qt::EditRole);
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        box->setCurrentIndex(box->findText(value.toString()));
    } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        spin->setValue(WholeNumber(value).value_or(0));
    } else if (auto* edit = qobject_cast<QDateTimeEdit*>(editor)) {
        // A cell without a date opens at the present moment.
        const QDateTime dt = EditDateTime(value, grid_.DateTimeDef(row).format);
        edit->setDateTime(dt.isValid() ? dt : QDateTime::currentDateTime());
    } else {
        QStyledItemDelegate::setEditorData(editor, index);
    }
}

QVariant GridDelegate::LoadedValue(QWidget* editor, const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::EditRole);
    if (auto* box = qobject_cast<QComboBox*>(editor))
        return box->itemText(box->findText(value.toString()));
    if (auto* spin = qobject_cast<QSpinBox*>(editor))
        return std::clamp(WholeNumber(value).value_or(0), spin->minimum(), spin->maximum());
    const QMetaProperty user = editor->metaObject()->userProperty();
    if (!user.isValid())
        return {};
    if (qobject_cast<QDateTimeEdit*>(editor)) {
        // Loaded and put back as it was, unseen: its range and sections
        // decide what it holds.
        const QSignalBlocker quiet(editor);
        const QVariant typedValue = user.read(editor);
        Load(editor, index);
        const QVariant loaded = user.read(editor);
        user.write(editor, typedValue);
        return loaded;
    }
    // A text editor holds the value as text.
    return value.toString();
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                const QModelIndex& index) const
{
    // An editor closed as it opened changes nothing and reports no edit.
    const QMetaProperty user = editor->metaObject()->userProperty();
    const QVariant opened = editor->property(kOpenedAt);
    if (user.isValid() && opened.isValid() && user.read(editor) == opened)
        return;
    const int row = index.row() + 1;
    if (auto* box = qobject_cast<QComboBox*>(editor))
        model->setData(index, box->currentText(), Qt::EditRole);
    else if (auto* spin = qobject_cast<QSpinBox*>(editor))
        model->setData(index, QString::number(spin->value()), Qt::EditRole);
    else if (auto* edit = qobject_cast<QDateTimeEdit*>(editor))
        model->setData(index, edit->dateTime().toString(grid_.DateTimeDef(row).format),
                       Qt::EditRole);
    else
        QStyledItemDelegate::setModelData(editor, model, index);
}

QRect GridDelegate::TextRoom(const QRect& text)
{
    return text.adjusted(kTextLeft, 0, -kTextRight, 0);
}

void GridDelegate::DrawText(QPainter* painter, const QStyleOptionViewItem& opt, const QRect& room)
{
    // The text's lines, broken at words too where the view wraps them.
    QTextOption layoutOption;
    layoutOption.setWrapMode(opt.features & QStyleOptionViewItem::WrapText ? QTextOption::WordWrap
                                                                            : QTextOption::ManualWrap);
    layoutOption.setTextDirection(opt.direction);
    QTextLayout layout(opt.text, opt.font);
    layout.setTextOption(layoutOption);
    struct Line {
        int start;
        QString text;
        qreal width;
        qreal height;
    };
    std::vector<Line> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room.width());
        lines.push_back({line.textStart(), opt.text.mid(line.textStart(), line.textLength()),
                         line.naturalTextWidth(), line.height()});
    }
    layout.endLayout();
    // The lines the room holds (one at least); the last of them ends in
    // "…" when more follow, as does any line wider than the room.
    size_t shown = 0;
    qreal height = 0;
    while (shown < lines.size() && (shown == 0 || height + lines[shown].height <= room.height()))
        height += lines[shown++].height;
    const bool more = shown < lines.size();
    lines.resize(shown);
    const QFontMetrics metrics(opt.font);
    for (Line& line : lines) {
        const bool last = &line == &lines.back();
        if (last && more) {
            QString rest = opt.text.mid(line.start);
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            line.text = metrics.elidedText(rest, opt.textElideMode, room.width());
            continue;
        }
        while (!line.text.isEmpty() && (line.text.back() == QChar::LineSeparator || line.text.back().isSpace()))
            line.text.chop(1);
        if (line.width > room.width())
            line.text = metrics.elidedText(line.text, opt.textElideMode, room.width());
    }

    const Qt::Alignment align = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
    qreal y = room.top();
    if (align & Qt::AlignBottom)
        y = room.top() + room.height() - height;
    else if (!(align & Qt::AlignTop))
        y = room.top() + (room.height() - height) / 2;
    const int across = int(align & Qt::AlignHorizontal_Mask);
    for (const Line& line : lines) {
        painter->drawText(QRectF(room.left(), y, room.width(), line.height),
                          across | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, line.text);
        y += line.height;
    }
}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The style draws the cell (background, selection, check box, focus)
    // and the text is drawn here: from 2 px after the cell's left edge to
    // 1 px before its right one, where the style would keep 3 px on each
    // side and cut the texts the grid's columns are made for.
    const QString text = opt.text;
    const bool shows = (opt.features & QStyleOptionViewItem::HasDisplay) && !text.isEmpty();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (shows) {
        opt.text = text;
        opt.features |= QStyleOptionViewItem::HasDisplay;
        QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
            group = QPalette::Inactive;
        painter->save();
        painter->setClipRect(opt.rect, Qt::IntersectClip);
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                     : QPalette::Text));
        DrawText(painter, opt, TextRoom(textRect));
        painter->restore();
    }
    if (grid_.EffectiveControl(index.column() + 1, index.row() + 1) != GridControl::Button)
        return;
    QStyleOptionButton button;
    button.rect = ButtonRect(option.rect);
    button.text = QStringLiteral("...");
    button.state = QStyle::State_Enabled;
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
}

bool GridDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                               const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const int col = index.column() + 1;
    const int row = index.row() + 1;
    if (event->type() == QEvent::MouseButtonRelease &&
        grid_.EffectiveControl(col, row) == GridControl::Button) {
        const auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton &&
            ButtonRect(option.rect).contains(me->position().toPoint())) {
            grid_.SetCurrent(col, row);
            grid_.PressButton(col, row);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---- GridView ----

GridView::GridView(GridModel& grid, QWidget* parent)
    : QTableView(parent), grid_(grid), model_(new GridTableModel(grid, this)),
      delegate_(new GridDelegate(grid, this))
{
    // While rows go, the view moves its current cell off them by their old
    // numbers: the grid learns the current cell once the rows are gone.
    connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this] { movingRows_ = true; });
    setModel(model_);
    setItemDelegate(delegate_);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setMinimumSectionSize(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    connect(&grid_, &GridModel::changed, this, [this](int what, QRect) {
        if (what & (kGridLinesChanged | kGridStructureChanged)) {
            ApplyLines();
        } else if (what & kGridRowsChanged) {
            const GridRowChange& change = grid_.RowChange();
            ApplyRows(change.appendedFirst, change.appendedFirst + change.appendedCount - 1);
            // Rows beyond the fixed ones coming (a journal's line) leave
            // the panes where they are.
            if (change.removedCount > 0 || change.appendedFirst <= grid_.FixedRows())
                PlacePanes();
        }
        if (what & kGridStructureChanged)
            ApplyStyle();
        if (std::exchange(movingRows_, false) && currentIndex().isValid()) {
            syncing_ = true;
            grid_.SetCurrent(currentIndex().column() + 1, currentIndex().row() + 1);
            syncing_ = false;
        }
    });
    connect(&grid_, &GridModel::currentChanged, this, [this](int col, int row) {
        if (syncing_)
            return;
        syncing_ = true;
        setCurrentIndex(model_->index(row - 1, col - 1));
        syncing_ = false;
    });
    // The fixed part stays in place: the view scrolls by pixels under three
    // panes that follow its scroll bars on their own axis only.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A pane takes the model when it first shows (PlacePanes, AttachPane).
    for (auto*& pane : panes_) {
        pane = new FixedPaneView(grid_, this);
        // A delegate of its own: a delegate answers every view it serves
        // when an editor closes, and the panes never edit.
        pane->setItemDelegate(new GridDelegate(grid_, pane));
        pane->hide();
    }
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, panes_[0]->horizontalScrollBar(),
            &QScrollBar::setValue);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, panes_[1]->verticalScrollBar(),
            &QScrollBar::setValue);
    // The panes' size follows the fixed columns and rows only.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int i, int, int size) {
        for (QTableView* p : panes_)
            p->setColumnWidth(i, size);
        if (i < grid_.FixedCols())
            PlacePanes();
    });
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int i, int, int size) {
        for (QTableView* p : panes_)
            p->setRowHeight(i, size);
        if (i < grid_.FixedRows())
            PlacePanes();
    });
    ApplyLines();
    ApplyStyle();
}

GridView::~GridView() = default;

void GridView::ShowHeadings(const QStringList& headings)
{
    model_->SetHeadings(headings);
    horizontalHeader()->show();
}

QTableView* GridView::FixedPane(int which) const
{
    return which >= 0 && which < 3 ? panes_[which] : nullptr;
}

int GridView::FixedWidth() const
{
    int w = 0;
    for (int c = 1; c <= std::min(grid_.FixedCols(), grid_.ColCount()); ++c)
        if (!isColumnHidden(c - 1))
            w += columnWidth(c - 1);
    return w;
}

int GridView::FixedHeight() const
{
    int h = 0;
    for (int r = 1; r <= std::min(grid_.FixedRows(), grid_.RowCount()); ++r)
        if (!isRowHidden(r - 1))
            h += rowHeight(r - 1);
    return h;
}

void GridView::PlacePanes()
{
    if (!panes_[0])
        return;
    const QRect vp = viewport()->geometry();
    const int fw = std::min(FixedWidth(), vp.width());
    const int fh = std::min(FixedHeight(), vp.height());
    const bool top = grid_.FixedRows() > 0 && fh > 0;
    const bool left = grid_.FixedCols() > 0 && fw > 0;
    panes_[0]->setGeometry(vp.left(), vp.top(), vp.width(), fh);
    panes_[1]->setGeometry(vp.left(), vp.top(), fw, vp.height());
    panes_[2]->setGeometry(vp.left(), vp.top(), fw, fh);
    if (top)
        AttachPane(panes_[0], *this);
    if (left)
        AttachPane(panes_[1], *this);
    if (top && left)
        AttachPane(panes_[2], *this);
    panes_[0]->setVisible(top);
    panes_[1]->setVisible(left);
    panes_[2]->setVisible(top && left);
    panes_[0]->horizontalScrollBar()->setValue(horizontalScrollBar()->value());
    panes_[0]->verticalScrollBar()->setValue(0);
    panes_[1]->verticalScrollBar()->setValue(verticalScrollBar()->value());
    panes_[1]->horizontalScrollBar()->setValue(0);
    // Stacked left, top, corner over the table; raised only when they are
    // not so already (a raise repaints what they cover).
    std::vector<QObject*> order;
    for (QTableView* p : {panes_[1], panes_[0], panes_[2]})
        if (p->isVisible())
            order.push_back(p);
    std::vector<QObject*> widgets;
    for (QObject* child : children())
        if (child->isWidgetType())
            widgets.push_back(child);
    const bool stacked = widgets.size() >= order.size()
                         && std::equal(order.begin(), order.end(), widgets.end() - std::ptrdiff_t(order.size()));
    if (!stacked)
        for (QObject* p : order)
            static_cast<QWidget*>(p)->raise();
}

int GridView::ShownColWidth(int col) const
{
    const int own = grid_.ColWidth(col);
    const int fixed = std::min(grid_.FixedCols(), grid_.ColCount());
    if (col != fixed || fixed >= grid_.ColCount())
        return own;
    // The last fixed column gives way so that the first column after the
    // fixed part stays in sight beside it: captions are cut, not values.
    int others = 0;
    for (int c = 1; c < fixed; ++c)
        if (!grid_.ColHidden(c))
            others += grid_.ColWidth(c);
    int next = fixed + 1;
    while (next <= grid_.ColCount() && grid_.ColHidden(next))
        ++next;
    if (next > grid_.ColCount())
        return own;
    const int room = viewport()->width() - others - grid_.ColWidth(next);
    return std::clamp(room, std::min(own, kMinFixedWidth), own);
}

void GridView::FitFixedColumns()
{
    const int fixed = std::min(grid_.FixedCols(), grid_.ColCount());
    if (fixed < 1)
        return;
    const int w = ShownColWidth(fixed);
    for (QTableView* v : {static_cast<QTableView*>(this), panes_[0], panes_[1], panes_[2]})
        if (v && v->columnWidth(fixed - 1) != w)
            v->setColumnWidth(fixed - 1, w);
}

void GridView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    FitFixedColumns();
    PlacePanes();
}

QModelIndex GridView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
    // A cell that moves under a pane scrolls out from under it.
    if (current.isValid() && current.column() >= grid_.FixedCols() &&
        visualRect(current).left() < FixedWidth())
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + visualRect(current).left() -
                                        FixedWidth());
    if (current.isValid() && current.row() >= grid_.FixedRows() &&
        visualRect(current).top() < FixedHeight())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + visualRect(current).top() -
                                      FixedHeight());
    return current;
}

void GridView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // Cells of the fixed part are always in sight.
    if (index.isValid() && index.column() < grid_.FixedCols() && index.row() < grid_.FixedRows())
        return;
    QTableView::scrollTo(index, hint);
}

void GridView::ApplyLines()
{
    for (QTableView* v : {static_cast<QTableView*>(this), panes_[0], panes_[1], panes_[2]}) {
        if (!v->model())
            continue;
        // Rows come at the grid's own height: a row added (a journal's
        // line) then needs no resize, which would lay out the table again
        // and redraw it from that row down.
        QHeaderView* rows = v->verticalHeader();
        const int height = std::clamp(grid_.DefaultRowHeight(), rows->minimumSectionSize(), rows->maximumSectionSize());
        if (rows->defaultSectionSize() != height)
            rows->setDefaultSectionSize(height);
        for (int c = 1; c <= grid_.ColCount(); ++c) {
            v->setColumnHidden(c - 1, grid_.ColHidden(c));
            if (v->columnWidth(c - 1) != ShownColWidth(c))
                v->setColumnWidth(c - 1, ShownColWidth(c));
        }
    }
    ApplyRows(1, grid_.RowCount());
    PlacePanes();
}

void GridView::ApplyRows(int first, int last)
{
    for (QTableView* v : {static_cast<QTableView*>(this), panes_[0], panes_[1], panes_[2]}) {
        if (!v->model())
            continue;
        for (int r = std::max(first, 1); r <= std::min(last, grid_.RowCount()); ++r) {
            v->setRowHidden(r - 1, grid_.RowHidden(r));
            if (v->rowHeight(r - 1) != grid_.RowHeight(r))
                v->setRowHeight(r - 1, grid_.RowHeight(r));
        }
    }
}

void GridView::ApplyStyle()
{
    setFont(ToQFont(grid_.Font()));
    QString sheet;
    if (const QColor c = BgrToQColor(grid_.LineColor()); c.isValid())
        sheet += QStringLiteral("QTableView { gridline-color: %1; }").arg(c.name());
    // A grid's size changes often (a line added): a style sheet set again,
    // even the same, restyles the table and its panes.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    QPalette pal = palette();
    if (const QColor c = BgrToQColor(grid_.Color()); c.isValid())
        pal.setColor(QPalette::Base, c);
    setPalette(pal);
    for (QTableView* p : panes_) {
        p->setFont(font());
        if (p->styleSheet() != sheet)
            p->setStyleSheet(sheet);
        p->setPalette(pal);
    }
    setEditTriggers(grid_.ReadOnly() ? QAbstractItemView::NoEditTriggers
                                     : QAbstractItemView::DoubleClicked |
                                           QAbstractItemView::EditKeyPressed |
                                           QAbstractItemView::AnyKeyPressed);
}

QRect GridView::CellRect(int col, int row) const
{
    return visualRect(model_->index(row - 1, col - 1));
}

void GridView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    QTableView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !index.isValid())
        return;
    const int col = index.column() + 1;
    const int row = index.row() + 1;
    // A release on a cell's button pressed the button, not the cell.
    if (grid_.EffectiveControl(col, row) == GridControl::Button &&
        GridDelegate::ButtonRect(visualRect(index)).contains(pos))
        return;
    grid_.Click(col, row);
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    QTableView::mouseDoubleClickEvent(event);
    if (index.isValid())
        grid_.DoubleClick(index.column() + 1, index.row() + 1);
}

void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (syncing_ || movingRows_ || !current.isValid())
        return;
    syncing_ = true;
    grid_.SetCurrent(current.column() + 1, current.row() + 1);
    syncing_ = false;
}

void GridView::startDrag(Qt::DropActions)
{
    const QModelIndex index = currentIndex();
    if (!index.isValid())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(MakeGridCellMime(grid_, index.column() + 1, index.row() + 1));
    drag->exec(Qt::CopyAction);
}

} // namespace vz
