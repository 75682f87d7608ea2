#include "vizirad/main/main_window.h"

#include "vizirad/chartcolours/chart_colours.h"

#include "platform/ini/ini_file.h"
#include "platform/paths/paths.h"
#include "platform/presence/presence.h"
#include "vizirad/core/access.h"
#include "vizirad/core/archive.h"
#include "vizirad/core/block.h"
#include "vizirad/core/climate_math.h"
#include "vizirad/core/link.h"
#include "vizirad/core/context.h"
#include "vizirad/core/controller.h"
#include "vizirad/core/file_dialog.h"
#include "vizirad/core/helpers.h"
#include "vizirad/core/language.h"
#include "vizirad/core/message_table.h"
#include "vizirad/core/port_window.h"
#include "vizirad/core/view_base.h"
#include "vizirad/core/view_settings.h"
#include "vizirad/core/screen_fit.h"
#include "vizirad/core/window_stack.h"
#include "platform/grid/grid_view.h"
#include "vizirad/main/archive_chart.h"
#include "vizirad/main/cloud_export.h"
#include "vizirad/main/companions.h"
#include "vizirad/main/crossplot.h"
#include "vizirad/main/history_chart.h"
#include "vizirad/main/main_chart.h"
#include "vizirad/main/main_chart_panel.h"
#include "vizirad/main/wrapping_tool_bar.h"
#include "vizirad/main/rule_block.h"
#include "vizirad/main/signal_table.h"
#include "vizirad/main/journal_view.h"
#include "vizirad/main/set_grid.h"
#include "vizirad/main/top_message.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace vz {

namespace {

// Every holder of the view hears that it closes while it is still whole;
// then the view goes.
void DestroyView(ViewSlots& viewSlots, TFController* view)
{
    view->AnnounceClosing();
    viewSlots.Destroy(view);
}

// Windows BGR to a Qt colour.
QColor Bgr(int32_t c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Colour of a state code: red for 2..6, green for 9, blue otherwise.
int32_t CodeColor(int code)
{
    if (code >= 2 && code <= 6)
        return 0x0000FF;
    if (code == 9)
        return 0x008000;
    return 0xFF0000;
}

// The rule states of a view's rule block for the main chart's bars.
class ViewRules : public GanttRules {
public:
    bool HasRules(TFController& view) override
    {
        auto* v = dynamic_cast<TFPicCtr*>(&view);
        return v && AuditOf(*v);
    }
    void ClearGanttSlots() override { vz::ClearGanttSlots(0); }
    void PlotStates(TFController& view, ChartSeries& series) override
    {
        if (auto* v = dynamic_cast<TFPicCtr*>(&view))
            if (TAudit* audit = AuditOf(*v))
                audit->PlotStates(*v, 0, series);
    }
};

constexpr int32_t kHotNodeBackground = 0xFFFFDF;
constexpr int kHoverWaitMs = 500;
constexpr int kMeteoTabLimit = 10;
constexpr int kNetTimerMs = 10000;
// A level gained with a code is checked for its end once a minute.
constexpr int kAccessTimerMs = 60000;
// Journal rows for the day's log are written this often, so a program that
// dies loses at most these last seconds of them.
constexpr int kJournalFlushMs = 2000;
constexpr int kDockFallback = 266;
constexpr int kFailedRole = Qt::UserRole + 20; // node of a listed controller that did not open
constexpr int kRowsKeyRole = Qt::UserRole + 21; // view node: RowsKey of the rows it was built with

// Adds the nodes of a view's state block under `root` in one insertion. The
// block builds them under a stand-in root of a model that no
// view shows: the tree view relays out after every insertion into its model,
// and a block adds its nodes one by one.
void AddBlockNodes(TBlock& block, QStandardItem& root)
{
    QStandardItemModel scratch;
    auto* standIn = new QStandardItem(root.text());
    scratch.appendRow(standIn);
    block.AddToTree(scratch);
    if (standIn->rowCount() > 0)
        root.appendRows(standIn->takeColumn(0));
}

// The node of a view: its state block's nodes, or, for a state block with
// no row to show (or none), a node of the view alone; a new item of no model.
QStandardItem* BuildViewNode(TFController& view)
{
    TBlock* state = view.BlockCount > 0 ? view.Blocks[0] : nullptr;
    if (state) {
        QStandardItem root;
        AddBlockNodes(*state, root);
        if (root.rowCount() > 0)
            return root.takeRow(root.rowCount() - 1).first();
    }
    auto* node = new QStandardItem(view.DisplayName() + (state ? "-" + state->Caption : QString()));
    node->setEditable(false);
    if (state)
        node->setData(QVariant::fromValue(static_cast<void*>(state)), kTreeBlockRole);
    return node;
}

// Which rows of the view's state block are there: its counts and each
// cell's absence (a configuration flag off, or the configuration not read
// yet where rows share bytes). The tree shows the rows that are there.
uint64_t RowsKey(TFController& view)
{
    TBlock* state = view.BlockCount > 0 ? view.Blocks[0] : nullptr;
    if (!state)
        return 0;
    const CellFacts kept = Cells();
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(state->ParamCount);
    mix(state->ColCount);
    for (int32_t c = 1; c <= std::max<int32_t>(1, state->ColCount); ++c)
        for (int32_t p = 1; p <= state->ParamCount; ++p)
            mix(state->ParamState(c, p) == 2 ? 2 : 1);
    Cells() = kept;
    return h;
}

} // namespace

QString ControllerCaption(const TFController& view)
{
    return Ctx().ViziradName + " : " + view.DataDir + view.DisplayName();
}

QString NewControllerCaption() { return Ctx().ViziradName + " : " + Msg(115); }

namespace {

int NodeLevel(const QStandardItem* node)
{
    int level = 0;
    for (const QStandardItem* p = node ? node->parent() : nullptr; p; p = p->parent())
        ++level;
    return level;
}

class SelectGuard {
public:
    explicit SelectGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~SelectGuard() { flag_ = false; }

private:
    bool& flag_;
};

} // namespace

// ---- Tabs ----

namespace {

// Puts an entry into a combo box kept sorted by its texts where a sort of the
// whole list would put it (after the equal ones), without sorting the list
// anew for each entry.
void InsertSorted(QComboBox& combo, const QString& text, const QVariant& data)
{
    auto* model = qobject_cast<QStandardItemModel*>(combo.model());
    if (!model || model->sortRole() != Qt::DisplayRole) {
        combo.addItem(text, data);
        combo.model()->sort(0);
        return;
    }
    const QStandardItem entry(text); // compares as the model's sort does
    int low = 0, high = combo.count();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const QStandardItem* at = model->item(mid);
        if (at && entry < *at)
            high = mid;
        else
            low = mid + 1;
    }
    combo.insertItem(low, text, data);
}

} // namespace

QSize ControllerTabBar::tabSizeHint(int index) const
{
    const QString text = tabText(index);
    if (const auto known = sizes_.constFind(text); known != sizes_.cend())
        return *known;
    const QSize s = QTabBar::tabSizeHint(index);
    const QSize size(fontMetrics().horizontalAdvance(text) + 30, std::max(s.height(), 22));
    // Tab texts follow the views' state: texts no tab shows any more go.
    if (sizes_.size() > 2 * count() + 16)
        sizes_.clear();
    sizes_.insert(text, size);
    return size;
}

void ControllerTabBar::changeEvent(QEvent* event)
{
    // Another font or style measures the texts anew.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        sizes_.clear();
    QTabBar::changeEvent(event);
}

void ControllerTabBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QIcon image = style()->standardIcon(QStyle::SP_ComputerIcon);
    for (int i = 0; i < count(); ++i) {
        const QRect r = tabRect(i);
        const QColor state = Bgr(stateColor ? stateColor(i) : 0);
        if (i == currentIndex()) {
            p.fillRect(r, state);
            p.setPen(Qt::white);
        } else {
            p.fillRect(r, palette().button());
            p.setPen(state);
        }
        image.paint(&p, QRect(r.left() + 2, r.top() + 3, 16, 16));
        p.drawText(r.adjusted(20, 3, 0, 0), Qt::AlignLeft | Qt::AlignTop, tabText(i));
    }
}

// ---- Live values in the tree ----

namespace {

class TreeDelegate : public QStyledItemDelegate {
public:
    TreeDelegate(TFMain& main, QObject* parent) : QStyledItemDelegate(parent), main_(main) {}
    QPersistentModelIndex hot;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        if (index != hot || !LiveValue(index)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text = opt.text + " =" + valueText_;
        opt.backgroundBrush = Bgr(kHotNodeBackground);
        opt.palette.setColor(QPalette::Text, Bgr(valueColor_));
        opt.palette.setColor(QPalette::HighlightedText, Bgr(valueColor_));
        QStyledItemDelegate::paint(painter, opt, QModelIndex());
        painter->save();
        painter->fillRect(opt.rect, opt.backgroundBrush);
        painter->setPen(Bgr(valueColor_));
        painter->drawText(opt.rect.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, opt.text);
        painter->restore();
    }

private:
    // The value of a parameter leaf, through the state block of its view.
    bool LiveValue(const QModelIndex& index) const
    {
        const auto* model = qobject_cast<const QStandardItemModel*>(index.model());
        QStandardItem* node = model ? model->itemFromIndex(index) : nullptr;
        if (!node || node->hasChildren())
            return false;
        const uint32_t data = TreeNodeData(*node);
        const int32_t param = int32_t(data >> 16);
        if (param == 0)
            return false;
        QStandardItem* level1 = node;
        while (level1 && NodeLevel(level1) > 1)
            level1 = level1->parent();
        TBlock* block = level1 ? TreeNodeBlock(*level1) : nullptr;
        if (!block || main_.ViewNode(*block->Owner) != level1)
            return false;
        if (TreeNodeImage(*node) < 0)
            node->setData(kTreeImageParam, kTreeImageRole);
        QString text;
        block->Value(0, int32_t(data & 0xFFFF), param, text);
        valueText_ = text;
        valueColor_ = CodeColor(Cells().CellNoData);
        return true;
    }

    TFMain& main_;
    mutable QString valueText_;
    mutable int32_t valueColor_ = 0;
};

} // namespace

// ---- The window ----

TFMain::TFMain(ViewSlots& views, TFPort* port, QWidget* parent)
    : QMainWindow(parent), viewHost_(views), port_(port)
{
    setObjectName(QStringLiteral("FMain"));
    setWindowTitle(QStringLiteral("Vizirad"));
    CreateComponents();
    WindowStack::Instance().Track(this);
    CreateMenus();

    // A warning waits for nobody: it may come from a delivery, a timer or a
    // long operation, and a modal loop there would hold the link thread.
    // Every warning is a journal line too, so that the day's log keeps it
    // whatever becomes of its box. With a modal window open (a question,
    // the new-controller dialog) the box takes input past it (see
    // `StayAbove`), and one box takes the warnings given while modal
    // windows are open rather than one more each time. The box is the main
    // window's, not the modal window's: it stays when that window goes,
    // until the operator closes it.
    const auto showWarning = [this](const QString& text) {
        const QString title = warningTitle_.isEmpty() ? windowTitle() : warningTitle_;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modalWarning_ && modalWarning_->isVisible()) {
            // Warnings about different controllers in one box: the box
            // names none of them.
            if (modalWarning_->windowTitle() != title)
                modalWarning_->setWindowTitle(windowTitle());
            constexpr qsizetype kKept = 5; // the latest different texts
            if (!modalTexts_.contains(text)) {
                modalTexts_ << text;
                if (modalTexts_.size() > kKept)
                    modalTexts_.remove(0, modalTexts_.size() - kKept);
                modalWarning_->setText(modalTexts_.join(QStringLiteral("\n\n")));
            }
            modalWarning_->raise();
            return;
        }
        auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        StayAbove(*box);
        if (modal) {
            modalWarning_ = box;
            modalTexts_ = QStringList{text};
            // Over the window it came over, where the operator looks.
            box->adjustSize();
            box->move(modal->frameGeometry().center() - box->rect().center());
        }
        box->show();
    };
    notice = [this, showWarning](const QString& text) {
        AddEvent(Ctx().ViziradName, text, kOwnEventColor, kKeepColor);
        showWarning(text);
    };
    warning = [this](const QString& text) { notice(text); };
    // A question needs its answer before the command goes on, so it is modal.
    confirm = [this](const QString& text) {
        return AskModal(text, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    };
    openFileDialog = [this](const QString& filter) {
        return ChooseFileToOpen(this, DataFolderPath(), filter);
    };
    confirmDiscard = [] { return true; };
}

void TFMain::WarnAbout(const QString& text, const TFController& about)
{
    WarnTitled(text, ControllerCaption(about));
}

void TFMain::WarnAboutNewController(const QString& text) { WarnTitled(text, NewControllerCaption()); }

void TFMain::WarnTitled(const QString& text, const QString& title)
{
    // Through `warning`, so that what replaces it gets this one too.
    const QString previous = std::exchange(warningTitle_, title);
    warning(text);
    warningTitle_ = previous;
}

bool TFMain::AskModal(const QString& text, QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                      QMessageBox::StandardButton yes, const TFController* about)
{
    if (InLinkHandOver() || LongOperationRunning()) {
        // The command that asked goes no further: the operator learns which
        // and why.
        const QString why = InLinkHandOver() ? QStringLiteral("идёт приём данных от контроллера")
                                             : QStringLiteral("идёт длительная операция");
        notice(QStringLiteral("Команда не выполнена: %1. Вопрос не задан: %2").arg(why, text));
        return false;
    }
    QMessageBox box(icon, about ? ControllerCaption(*about) : windowTitle(), text, buttons, this);
    StayAbove(box);
    return box.exec() == yes;
}

TFMain::~TFMain()
{
    // The journal panel goes while the journal it shows still exists.
    delete HotMesView;
    HotMesView = nullptr;
    SetBlockEditor(nullptr);
    // Views that a close did not release (tests, a failed start).
    for (TFController* v : views_) {
        if (port_)
            port_->DropRequests(*v);
        DestroyView(viewHost_, v);
    }
    views_.clear();
}

void TFMain::CreateComponents()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    CtrCB = new QComboBox(central);
    CtrCB->setObjectName(QStringLiteral("CtrCB"));
    CtrCB->setMinimumWidth(220);

    ListCtr = new ControllerTabBar(central);
    ListCtr->setObjectName(QStringLiteral("ListCtr"));
    ListCtr->setExpanding(false);
    ListCtr->stateColor = [this](int i) {
        TFController* v = View(i);
        return v ? viewHost_.StateColor(*v) : 0;
    };
    ListCtr->hide(); // the form starts with the tabs hidden
    layout->addWidget(ListCtr);

    P1 = new QWidget(central);
    P1->setObjectName(QStringLiteral("P1"));
    layout->addWidget(P1, 1);
    setCentralWidget(central);

    // The main chart fills the chart area; the view combo leads its tool bar.
    mainChart_ = new MainChart(this);
    chartPanel_ = new MainChartPanel(*mainChart_, P1);
    auto* chartLayout = new QVBoxLayout(P1);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(chartPanel_);
    chartPanel_->ToolBar3->insertWidget(chartPanel_->ToolBar3->actions().value(0), CtrCB);
    ganttRules_ = std::make_unique<ViewRules>();
    mainChart_->rules = ganttRules_.get();
    mainChart_->tabCount = [this] { return ViewCount(); };
    mainChart_->tabView = [this](int tab) { return View(tab); };
    mainChart_->viewEarlyDay = [this] { return mnViewEarlyDay->isChecked(); };
    mainChart_->warning = [this](const QString& text) { warning(text); };
    mainChart_->confirm = [this](const QString& text) { return confirm(text); };
    // The archive dialog opens in the view's data folder on the name the
    // chart proposes.
    mainChart_->openFileDialog = [this](const QString& fileName, const QString& filter) {
        return ChooseFileToOpen(this, fileName, filter);
    };
    connect(chartPanel_, &MainChartPanel::pollPeriodChanged, this, [](TFController* view) {
        if (auto* v = dynamic_cast<TFPicCtr*>(view))
            v->ApplyPollPeriod();
    });

    // Each panel keeps its component name and shows its caption.
    auto makeDock = [this](const char* name, const char* caption, Qt::DockWidgetArea area) {
        auto* dock = new QDockWidget(this);
        dock->setObjectName(QString::fromLatin1(name));
        dock->setWindowTitle(QString::fromUtf8(caption));
        addDockWidget(area, dock);
        return dock;
    };
    // RightPanEx lies at the left edge of the chart area, BottomPanel below it.
    TreePanel = makeDock("TreePanel", "Дерево контроллеров", Qt::LeftDockWidgetArea);
    FrCellChart1 = makeDock("FrCellChart1", "График сигнала", Qt::LeftDockWidgetArea);
    CrossPanel = makeDock("CrossPanel", "Кроссграфик", Qt::LeftDockWidgetArea);
    BlocksTreePanel = makeDock("BlocksTreePanel", "Блоки", Qt::LeftDockWidgetArea);
    HotMesPanel = makeDock("HotMesPanel", "Журнал событий", Qt::LeftDockWidgetArea);
    SignalPanel = makeDock("SignalPanel", "Таблица сигналов", Qt::BottomDockWidgetArea);
    cellChart_ = new TFrCellChart(FrCellChart1);
    FrCellChart1->setWidget(cellChart_);
    CrossPanel->setWidget(chartPanel_->Crossplot);
    BlocksTreePanel->setWidget(new QWidget(BlocksTreePanel));
    SignalPanel->setWidget(chartPanel_->SignalGrid);
    hotGraf_ = new THotGraf(this);
    auto hint = [this](const QString& text) { PendingHint = text; };
    cellChart_->pendingHint = hint;
    hotGraf_->pendingHint = hint;
    connect(chartPanel_, &MainChartPanel::signalTableWidthChanged, this,
            [this](int width) { resizeDocks({SignalPanel}, {width}, Qt::Horizontal); });

    TreeModel = new QStandardItemModel(this);
    TreeViewGraf = new QTreeView(TreePanel);
    TreeViewGraf->setObjectName(QStringLiteral("TreeViewGraf"));
    TreeViewGraf->setModel(TreeModel);
    TreeViewGraf->setHeaderHidden(true);
    TreeViewGraf->setMouseTracking(true);
    TreeViewGraf->setDragEnabled(true); // leaves dragged onto the signal table
    TreeViewGraf->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* delegate = new TreeDelegate(*this, TreeViewGraf);
    TreeViewGraf->setItemDelegate(delegate);
    TreeViewGraf->viewport()->installEventFilter(this);
    TreePanel->setWidget(TreeViewGraf);

    HotMesView = new JournalView(journal_, HotMesPanel);
    HotMesPanel->setWidget(HotMesView);

    hoverTimer_ = new QTimer(this);
    hoverTimer_->setSingleShot(true);
    hoverTimer_->setInterval(kHoverWaitMs);

    TimerNet = new QTimer(this);
    TimerNet->setObjectName(QStringLiteral("TimerNet"));
    TimerNet->setInterval(kNetTimerMs);

    TimerAccess = new QTimer(this);
    TimerAccess->setObjectName(QStringLiteral("TimerAccess"));
    TimerAccess->setInterval(kAccessTimerMs);
    connect(TimerAccess, &QTimer::timeout, this, [] { ExpireAccessGrant(); });

    auto* journalTimer = new QTimer(this);
    journalTimer->setObjectName(QStringLiteral("TimerJournal"));
    journalTimer->setInterval(kJournalFlushMs);
    connect(journalTimer, &QTimer::timeout, this, [this] {
        if (journal_.HasUnwrittenRows())
            journal_.FlushJournal();
    });
    journalTimer->start();

    static const int widths[5] = {240, 150, 160, 160, 2};
    statusBar()->setObjectName(QStringLiteral("MainStatus"));
    for (int i = 0; i < 5; ++i) {
        MainStatus[i] = new QLabel(this);
        MainStatus[i]->setMinimumWidth(widths[i]);
        statusBar()->addWidget(MainStatus[i], i == 4 ? 1 : 0);
    }

    connect(ListCtr, &QTabBar::currentChanged, this, &TFMain::ListCtrChange);
    connect(CtrCB, &QComboBox::currentIndexChanged, this, &TFMain::CtrCBChange);
    connect(TreeViewGraf->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { TreeViewGrafChange(index); });
    connect(TreeViewGraf, &QTreeView::entered, this, &TFMain::TreeHover);
    connect(hoverTimer_, &QTimer::timeout, this, [this, delegate] {
        // Pop the view up when the mouse still rests on its node.
        const QModelIndex index = delegate->hot;
        QStandardItem* node = TreeModel->itemFromIndex(index);
        TFController* view = ViewOfNode(node);
        if (view && NodeLevel(node) == 1 && view != hoverView_
            && TreeViewGraf->visualRect(index).contains(
                TreeViewGraf->viewport()->mapFromGlobal(QCursor::pos()))) {
            if (hoverView_)
                viewHost_.RestorePosition(*hoverView_);
            WindowStack::Instance().Raise(this);
            hoverView_ = view;
            viewHost_.PopupAt(*view, P1->mapToGlobal(QPoint(0, 0)));
        }
        hoverBusy_ = false;
    });
}

void TFMain::CreateMenus()
{
    ActionsMain = new QObject(this);
    ActionsMain->setObjectName(QStringLiteral("ActionsMain"));
    auto action = [this](const char* name, const QString& text, int tag) {
        auto* a = new QAction(text, ActionsMain);
        a->setObjectName(QString::fromLatin1(name));
        if (tag)
            SetActionTag(a, tag);
        return a;
    };
    auto tr8 = [](const char* s) { return QString::fromUtf8(s); };
    auto menu = [this, &tr8](const char* name, const char* text) {
        QMenu* m = menuBar()->addMenu(tr8(text));
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };

    QMenu* actions = menu("mnActions", "Действия");
    QMenu* view = menu("mnView", "Вид");
    QMenu* service = menu("mnService", "Сервис");
    QMenu* setup = menu("mnSetup", "Настройка");
    QMenu* tables = menu("mnTables", "Таблицы");
    mnLanguage = menu("mnLanguage", "Язык");
    // The native language's item leads the menu; the language file adds the others.
    mnRusLng = mnLanguage->addAction(QStringLiteral("Russian"));
    mnRusLng->setObjectName(QStringLiteral("mnRusLng"));
    mnRusLng->setProperty("tag", 0);
    mnRusLng->setCheckable(true);
    mnRusLng->setChecked(LanguageIndex() == 0);
    connect(mnRusLng, &QAction::triggered, this, [this] { ChangeLangClick(0); });
    QMenu* help = menu("mnHelp", "Помощь");

    aNewCtr = action("aNewCtr", tr8("Новый контроллер..."), 12);
    aOpenCtr = action("aOpenCtr", tr8("Открыть контроллер..."), 12);
    aCloseCtr = action("aCloseCtr", tr8("Закрыть контроллер"), 14);
    aShowWind = action("aShowWind", tr8("Датчик ветра..."), 0);
    aExit = action("aCloseMon", tr8("Выход"), 0);
    connect(aNewCtr, &QAction::triggered, this, &TFMain::aNewCtrExecute);
    connect(aOpenCtr, &QAction::triggered, this, &TFMain::aOpenCtrExecute);
    connect(aCloseCtr, &QAction::triggered, this, &TFMain::aCloseCtrExecute);
    connect(aExit, &QAction::triggered, this, [this] {
        if (CheckAccess(ActionTag(aExit)))
            close();
    });

    auto toggle = [&](QMenu* m, const char* name, const QString& text, bool checked) {
        QAction* a = m->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setChecked(checked);
        return a;
    };
    mnViewTab = toggle(view, "mnViewTab", tr8("Вывод закладок"), false);
    connect(mnViewTab, &QAction::toggled, ListCtr, &QWidget::setVisible);
    auto panelItem = [&](const char* name, const char* text, QDockWidget* panel) {
        QAction* a = toggle(view, name, tr8(text), true);
        connect(a, &QAction::toggled, this, [this, panel](bool on) { ShowDockPanel(panel, on); });
        return a;
    };
    panelItem("N26", "Окно дерево контроллеров", TreePanel);
    panelItem("N29", "Окно график из дерева", FrCellChart1);
    QAction* n28 = toggle(view, "N28", tr8("Окно блоки данных"), true);
    connect(n28, &QAction::toggled, this, [this](bool on) {
        blocksTreeVisible_ = on;
        FormActivate();
    });
    panelItem("N24", "Окно таблица сигналов", SignalPanel);
    panelItem("N25", "Окно журнал событий", HotMesPanel);
    panelItem("N27", "Окно кроссграфик", CrossPanel)->setChecked(false);
    mnActiveTree = toggle(view, "mnActiveTree", tr8("Активное дерево"), false);

    // Switches that other parts read (SyncSwitches).
    auto option = [&](QMenu* m, const char* name, const char* text, bool checked) {
        QAction* a = toggle(m, name, tr8(text), checked);
        connect(a, &QAction::toggled, this, &TFMain::SyncSwitches);
        return a;
    };
    view->addSeparator();
    mnViewEarlyDay = option(view, "mnViewEarlyDay", "Предыдущий день на графике", true);
    YesName = option(view, "YesName", "Подписи графиков", true);
    mnOnTestArtefact = option(view, "mnOnTestArtefact", "Удалять артефакты", false);
    mnColorGrid = option(view, "mnColorGrid", "Цветные таблицы", true);

    mnSaveName = option(service, "mnSaveName", "Сохранять имена", false);
    mnSaveView = option(service, "mnSaveView", "Сохранять виды", false);
    mnKeepJournal = option(service, "mnKeepJournal", "Вести журналы", false);
    mnTransferSun = option(service, "mnTransferSun", "Передача солнца в полив", true);
    mnHotArchive = option(service, "mnHotArchive", "Текущий архив полива", true);
    mnAutoSynxTime = option(service, "mnAutoSynxTime", "Автосихронизация времени", true);
    mnNetManagement = option(service, "mnNetManagement", "Управлять по сети", false);
    mnInternet = option(service, "mnInternet", "Обмен в Internet", false);
    mnAudServerVZR = option(service, "mnAudServerVZR", "Аудит на сервер", false);
    mnArchServerVZR = option(service, "mnArchServerVZR", "Архив на сервер", false);
    connect(mnNetManagement, &QAction::toggled, this, &TFMain::EnableNetTimer);
    // Only the operator's clicks start or stop the programs, not settings
    // applied at start-up.
    connect(mnInternet, &QAction::triggered, this, [this](bool on) {
        if (Commands.StartMail)
            Commands.StartMail(on);
    });
    connect(mnAudServerVZR, &QAction::triggered, this, &TFMain::UpdateUploader);
    connect(mnArchServerVZR, &QAction::triggered, this, &TFMain::UpdateUploader);
    connect(TimerNet, &QTimer::timeout, this, &TFMain::ScanChangeFolder);

    Sost = action("Sost", tr8("Текущее состояние..."), 0);
    aBlControl = action("aBlControl", tr8("Параметры управления"), 0);
    aCalibr = action("aCalibr", tr8("Калибровка датчиков"), 0);
    aBlTimer = action("aBlTimer", tr8("Задания на сутки"), 0);
    tables->addActions({Sost, aBlControl, aCalibr, aBlTimer});
    const std::pair<QAction*, int> blocks[] = {{Sost, 0}, {aBlControl, 1}, {aCalibr, 2}, {aBlTimer, 3}};
    for (const auto& [item, block] : blocks) {
        // A structured binding is captured through a variable of its own.
        const int index = block;
        connect(item, &QAction::triggered, this, [this, index] { ShowCurrentBlock(index); });
    }

    CreateCommands(actions, view, service, setup, tables, help);

    // The switches that start unchecked at every start and are not stored.
    service->addSeparator();
    mFastCOM = option(service, "mFastCOM", "Fast COM", true);
    mBreakCheckSum = option(service, "mBreakCheckSum", "BreakCheckSum", false);
    connect(mnKeepJournal, &QAction::toggled, this, [this](bool on) { journal_.keepJournal = on; });
    SyncSwitches();

    // The main chart serves its own commands.
    Commands.PrintChart = [this] { chartPanel_->PrintScreen(); };
    Commands.EditChartColours = [this] { chartPanel_->EditColours(); };
    Commands.OpenArchiveFile = [this] { mainChart_->ChooseArchiveFile(); };
}

void TFMain::SyncSwitches()
{
    MenuSwitches& s = Ctx().Switches;
    s.mnAutoSynxTime = mnAutoSynxTime->isChecked();
    s.mnHotArchive = mnHotArchive->isChecked();
    s.mnTransferSun = mnTransferSun->isChecked();
    s.mnArchServerVZR = mnArchServerVZR->isChecked();
    s.mnAudServerVZR = mnAudServerVZR->isChecked();
    s.mnOnTestArtefact = mnOnTestArtefact->isChecked();
    s.mnNetManagement = mnNetManagement->isChecked();
    s.mnInternet = mnInternet->isChecked();
    s.mnSaveView = mnSaveView->isChecked();
    s.mFastCOM = mFastCOM->isChecked();
    s.mBreakCheckSum = mBreakCheckSum->isChecked();
}

void TFMain::SetCompanions(CompanionStarter* starter, const QString& selfPath)
{
    startup_.companions = starter;
    startup_.selfPath = selfPath;
}

void TFMain::StartUp(int viewerFlag, const QStringList& arguments)
{
    mainPresence_ = std::make_unique<WindowPresence>(QString::fromLatin1(kMainWindowClass));
    if (!mainPresence_->Claim())
        AddEvent(Ctx().ViziradName, mainPresence_->ErrorText(), kOwnEventColor, kKeepColor);
    else if (!mainPresence_->Notice().isEmpty())  // no folder serves: said, with the way out
        AddEvent(Ctx().ViziradName, mainPresence_->Notice(), kOwnEventColor, kKeepColor);
    connect(mainPresence_.get(), &WindowPresence::MessageReceived, this,
            [this](WindowMessage message) {
                if (message == WindowMessage::Close) {
                    RequestClose(true);
                } else if (message == WindowMessage::Message306) {
                    // A program that dropped block files asks for them to
                    // be applied now rather than at the next tick.
                    ScanChangeFolder();
                } else if (message == WindowMessage::BringToFront) {
                    BringForward(*this);
                }
            });
    startup_.StartUp(*this, viewerFlag, arguments);
}

void TFMain::RequestClose(bool ask)
{
    if (!ask)
        systemClose_ = true;
    // Boxes and dialogs that are open end first, so that whatever opened
    // them goes on and leaves before the views go; then the close runs.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        QTimer::singleShot(0, this, [this, ask] { RequestClose(ask); });
        return;
    }
    if (closing_)
        return;
    close();
}

// ---- Views ----

TFController* TFMain::View(int tab) const
{
    return tab >= 0 && tab < int(views_.size()) ? views_[size_t(tab)] : nullptr;
}

int TFMain::TabOf(const TFController* view) const
{
    for (size_t i = 0; i < views_.size(); ++i)
        if (views_[i] == view)
            return int(i);
    return -1;
}

QStandardItem* TFMain::MonitorNode() const
{
    return TreeModel->rowCount() > 0 ? TreeModel->item(0) : nullptr;
}

QStandardItem* TFMain::ViewNode(const TFController& view) const
{
    QStandardItem* root = MonitorNode();
    const int tab = TabOf(&view);
    if (!root || tab < 0 || tab >= root->rowCount())
        return nullptr;
    return root->child(tab);
}

int TFMain::FailedNodeCount() const
{
    QStandardItem* root = MonitorNode();
    int n = 0;
    for (int i = 0; root && i < root->rowCount(); ++i)
        if (root->child(i)->data(kFailedRole).toBool())
            ++n;
    return n;
}

TFController* TFMain::ViewOfNode(const QStandardItem* node) const
{
    while (node && NodeLevel(node) > 1)
        node = node->parent();
    if (!node || NodeLevel(node) != 1)
        return nullptr;
    TBlock* block = TreeNodeBlock(*node);
    if (!block)
        return nullptr;
    return TabOf(block->Owner) >= 0 ? block->Owner : nullptr;
}

void TFMain::SetNodeImages(QStandardItem* node, int level)
{
    if (TreeNodeImage(*node) < 0)
        node->setData(level == 1 ? kTreeImageBlock
                                 : (node->hasChildren() ? kTreeImageColumns : kTreeImageParam),
                      kTreeImageRole);
    for (int i = 0; i < node->rowCount(); ++i)
        SetNodeImages(node->child(i), level + 1);
}

TFController* TFMain::OpenController(const QString& fileName, const QString& dataFolder, bool activate)
{
    ViziradContext& ctx = Ctx();
    // Up to MaxControllers + 1 views: the limit is tested before adding.
    // The refusal waits for nobody: a view may be opened from a delivery
    // (the virtual weather station), where a box would stop every line.
    auto refuse = [this] {
        QString text = Msg(314);
        text.replace(QLatin1String("%s"), QString::number(startup_.settings.MaxControllers));
        notice(text + Msg(315));
    };
    if (int(views_.size()) > startup_.settings.MaxControllers) {
        refuse();
        return nullptr;
    }
    SelectGuard busy(selectBusy_);
    TFController* view = nullptr;
    try {
        view = viewHost_.Create(fileName, dataFolder, this);
        if (!view)
            return nullptr;
        // The new-controller dialog runs its own loop: the drop folder or the
        // mail exchange may have opened controllers meanwhile.
        if (fileName.isEmpty() && int(views_.size()) > startup_.settings.MaxControllers) {
            DestroyView(viewHost_, view);
            refuse();
            return nullptr;
        }

        currentView_ = view;
        if (QWidget* w = viewHost_.Widget(*view)) {
            // A view the start opens comes without the keyboard: a window
            // manager that gives each new window the keyboard would pass
            // it through every view before the main window takes it.
            const bool quiet = !activate && !w->testAttribute(Qt::WA_ShowWithoutActivating);
            if (quiet)
                w->setAttribute(Qt::WA_ShowWithoutActivating);
            w->show();
            if (quiet) {
                // Its later shows take the keyboard as before: Qt keeps the
                // attribute on the native window as a property, which the
                // attribute's clearing leaves.
                w->setAttribute(Qt::WA_ShowWithoutActivating, false);
                if (QWindow* handle = w->windowHandle())
                    handle->setProperty("_q_showWithoutActivating", false);
            }
            w->update();
        }
        views_.push_back(view);
        const QSignalBlocker tabs(ListCtr);
        const QSignalBlocker combo(CtrCB);
        const int tab = ListCtr->addTab(view->DisplayName());
        ListCtr->setCurrentIndex(tab);
        InsertSorted(*CtrCB, view->DisplayName(), QVariant::fromValue(static_cast<void*>(view)));

        // The state block adds the view's nodes; they go before the nodes
        // of listed controllers that did not open.
        QStandardItem* root = MonitorNode();
        if (!root) {
            AddMonitorNode(ctx.ViziradName + "-" + Msg(7));
            root = MonitorNode();
        }
        // The view gets a node even with no row to show, so that node i
        // stays the view of tab i.
        QStandardItem* node = BuildViewNode(*view);
        node->setData(QVariant::fromValue(RowsKey(*view)), kRowsKeyRole);
        root->insertRow(int(views_.size()) - 1, node);
        SetNodeImages(node, 1);
    } catch (const std::exception&) {
        if (view) {
            const int tab = TabOf(view);
            if (tab >= 0) {
                const QSignalBlocker tabs(ListCtr);
                views_.erase(views_.begin() + tab);
                ListCtr->removeTab(tab);
                const int item = CtrCB->findData(QVariant::fromValue(static_cast<void*>(view)));
                if (item >= 0)
                    CtrCB->removeItem(item);
                if (QStandardItem* root = MonitorNode(); root && tab < root->rowCount())
                    root->removeRow(tab);
            }
            DestroyView(viewHost_, view);
            currentView_ = views_.empty() ? nullptr : views_.front();
        }
        QString text = Msg(113);
        text.replace(QLatin1String("%s"), fileName);
        warning(text);
        return nullptr;
    }

    ctx.ControllerListChanged = true;
    // A controller made in the dialog is on disk at once, its settings file
    // and its place in the list: nothing waits for the exit.
    if (fileName.isEmpty()) {
        viewHost_.SaveSettings(*view);
        SaveControllerList();
    }
    if (setGrid_)
        setGrid_->AddController(*view);
    // A view opened while the monitor runs is polled at once.
    if (ctx.ViziradState == kStateRunning && view->BlockCount > 0 && view->Blocks[0]
        && !view->Blocks[0]->IsValid())
        viewHost_.PollNow(*view);
    viewHost_.StartTimers(*view);
    emit ViewsChanged();
    return view;
}

bool TFMain::OpenAndSelect(const QString& file, const QString& folder)
{
    TFController* view = OpenController(file, folder);
    if (!view)
        return false;
    // The operator's command: the view comes in front of him, over the
    // windows that stay on top too.
    SelectController(view);
    ShowViewForm(view);
    return true;
}

void TFMain::SelectController(TFController* view)
{
    if (selectBusy_)
        return;
    SelectGuard busy(selectBusy_);
    if (view)
        currentView_ = view;
    if (!currentView_)
        return;
    setWindowTitle(ControllerCaption(*currentView_));
    const int tab = TabOf(currentView_);
    {
        const QSignalBlocker tabs(ListCtr);
        const QSignalBlocker combo(CtrCB);
        ListCtr->setCurrentIndex(tab);
        CtrCB->setCurrentIndex(CtrCB->findData(QVariant::fromValue(static_cast<void*>(currentView_))));
    }
    mainChart_->SetCurrentView(currentView_);
    TreeViewGraf->collapseAll();
    if (QStandardItem* node = ViewNode(*currentView_)) {
        // Every branch folded but the way to the controller's node: it stays
        // in sight, whether it was selected by its tab, its window or its node.
        for (QModelIndex up = node->index().parent(); up.isValid(); up = up.parent())
            TreeViewGraf->expand(up);
        const QSignalBlocker sel(TreeViewGraf->selectionModel());
        TreeViewGraf->setCurrentIndex(node->index());
    }
    ListCtr->update();
}

void TFMain::ShowController(TFController* view)
{
    if (view != currentView_) {
        const int tab = TabOf(view);
        if (tab >= 0) {
            const QSignalBlocker tabs(ListCtr);
            ListCtr->setCurrentIndex(tab);
            ListCtrChange(tab);
        }
    }
    BringForward(*this);
}

void TFMain::ShowViewForm(TFController* view)
{
    QWidget* form = view ? viewHost_.Widget(*view) : nullptr;
    if (!form)
        return;
    if (view != currentView_)
        SelectController(view);
    // Whole on a screen, then on the operator's desktop, restored, over
    // the program's windows (those that stay on top too) with the
    // keyboard.
    if (form->isVisible())
        KeepOnScreen(*form);
    BringForward(*form);
    KeepOnScreen(*form);
}

TFController* TFMain::FindController(const QString& name, uint8_t netNumber) const
{
    if (netNumber == 0 && name.isEmpty())
        return nullptr;
    for (TFController* v : views_)
        if ((netNumber == 0 || v->NetNumber == netNumber) && (name.isEmpty() || v->DisplayName() == name))
            return v;
    return nullptr;
}

void TFMain::UpdateView(TFController& view)
{
    ViziradContext& ctx = Ctx();
    YesName->setChecked(false);
    const int tab = TabOf(&view);
    if (tab < 0)
        return;
    const QString text = viewHost_.TabText(view);
    QStandardItem* node = ViewNode(view);
    if (text != ListCtr->tabText(tab)) {
        ListCtr->setTabText(tab, text);
        if (node)
            node->setText(text);
    }
    if (node)
        node->setData(int(ctx.LinkState.load()), kTreeImageRole);
    RebuildViewNodeIfRowsChanged(view);
    ListCtr->update();
    mainChart_->ViewPolled(view);

    // The virtual weather station, once, when a climate view publishes
    // weather values and none was opened.
    if (ctx.WeatherPublished && !ctx.MeteoViewOpen && !meteoTried_
        && ctx.ViziradState == kStateRunning && int(views_.size()) < kMeteoTabLimit) {
        meteoTried_ = true;
        // It joins the tabs in the background: the operator's view stays
        // the one shown and selected.
        TFController* shown = currentView_;
        if (TFController* meteo = OpenController(Msg(482) + ".ctr", QString())) {
            if (QWidget* w = viewHost_.Widget(*meteo); w && meteo != shown)
                w->hide();
            if (shown && shown != meteo)
                SelectController(shown);
        }
    }
}

void TFMain::RebuildViewNodeIfRowsChanged(TFController& view)
{
    QStandardItem* node = ViewNode(view);
    if (!node)
        return;
    const uint64_t key = RowsKey(view);
    if (node->data(kRowsKeyRole).value<uint64_t>() == key)
        return;
    node->setData(QVariant::fromValue(key), kRowsKeyRole);
    // A node is known by its texts from the view's node down: what was open
    // or current stays so where it is still there.
    const auto pathOf = [this, node](const QModelIndex& index) {
        QStringList path;
        for (const QStandardItem* n = TreeModel->itemFromIndex(index); n && n != node; n = n->parent())
            path.prepend(n->text());
        return path;
    };
    const auto within = [node](const QModelIndex& index) {
        for (QModelIndex i = index; i.isValid(); i = i.parent())
            if (i == node->index())
                return true;
        return false;
    };
    const auto find = [node](const QStringList& path) {
        QStandardItem* n = node;
        for (const QString& text : path) {
            QStandardItem* next = nullptr;
            for (int r = 0; r < n->rowCount() && !next; ++r)
                if (n->child(r)->text() == text)
                    next = n->child(r);
            if (!next)
                return static_cast<QStandardItem*>(nullptr);
            n = next;
        }
        return n;
    };
    std::vector<QStringList> expanded;
    const std::function<void(QStandardItem*)> collect = [&](QStandardItem* n) {
        for (int r = 0; r < n->rowCount(); ++r)
            if (QStandardItem* child = n->child(r); child->hasChildren() && TreeViewGraf->isExpanded(child->index())) {
                expanded.push_back(pathOf(child->index()));
                collect(child);
            }
    };
    collect(node);
    const QModelIndex current = TreeViewGraf->currentIndex();
    const bool currentWithin = current.isValid() && current != node->index() && within(current);
    const QStringList currentPath = currentWithin ? pathOf(current) : QStringList();

    // The rows come anew under the node the tree and the tabs know; the
    // node's own text, image and state stay.
    const QSignalBlocker quiet(TreeViewGraf->selectionModel());
    std::unique_ptr<QStandardItem> fresh(BuildViewNode(view));
    node->removeRows(0, node->rowCount());
    QList<QStandardItem*> children;
    while (fresh->rowCount() > 0)
        children << fresh->takeRow(0).first();
    for (QStandardItem* child : children)
        node->appendRow(child);
    for (QStandardItem* child : children)
        SetNodeImages(child, 2);
    for (const QStringList& path : expanded)
        if (QStandardItem* n = find(path))
            TreeViewGraf->expand(n->index());
    if (currentWithin) {
        QStandardItem* n = find(currentPath);
        TreeViewGraf->selectionModel()->setCurrentIndex(n ? n->index() : node->index(),
                                                        QItemSelectionModel::ClearAndSelect);
    }
}

void TFMain::CloseCurrentController()
{
    if (views_.size() <= 1) {
        warning(Msg(17));
        return;
    }
    TFController* view = currentView_;
    if (!view || selectBusy_)
        return;
    if (!confirm(aCloseCtr->text() + " <" + view->DisplayName() + "> ?") || selectBusy_)
        return;
    // Values typed into its blocks and not sent are asked about, as the
    // program's end does; a drop goes on with the close.
    if (setGrid_ && !setGrid_->ConfirmDiscardAll(
                        [self = QPointer<TFMain>(this), view] {
                            if (self)
                                QMetaObject::invokeMethod(
                                    self, [self, view] { if (self) self->CloseView(view); },
                                    Qt::QueuedConnection);
                        },
                        view))
        return;
    CloseView(view);
}

void TFMain::CloseView(TFController* view)
{
    // Asked about while the question waited: the view may be gone, or the
    // last one left.
    if (views_.size() <= 1 || selectBusy_ || std::find(views_.begin(), views_.end(), view) == views_.end())
        return;
    {
        SelectGuard busy(selectBusy_);
        hoverView_ = nullptr;
        if (setGrid_)
            setGrid_->RemoveController(*view);
        const int tab = TabOf(view);
        if (QStandardItem* root = MonitorNode(); root && tab < root->rowCount())
            root->removeRow(tab);
        const int item = CtrCB->findData(QVariant::fromValue(static_cast<void*>(view)));
        {
            const QSignalBlocker combo(CtrCB);
            if (item >= 0)
                CtrCB->removeItem(item);
        }
        // Queued requests go before the view: none may reach it after.
        if (port_)
            port_->DropRequests(*view);
        {
            const QSignalBlocker tabs(ListCtr);
            ListCtr->removeTab(tab);
            views_.erase(views_.begin() + tab);
            ListCtr->setCurrentIndex(0);
        }
        currentView_ = views_.front();
        Ctx().ControllerListChanged = true;
        mainChart_->ForgetView(view);
        cellChart_->ForgetView(view);
        hotGraf_->hide();
        DestroyView(viewHost_, view);
    }
    SaveControllerList();
    SelectController(View(0));
    if (setGrid_ && !setGrid_->View && currentView_ && currentView_->BlockCount > 1)
        setGrid_->ShowBlock(currentView_->Blocks[1]);
    emit ViewsChanged();
}

void TFMain::SetBlockEditor(TFSetGrid* editor)
{
    if (setGrid_) {
        for (TFController* v : views_)
            setGrid_->RemoveController(*v);
        setGrid_->Hooks.GoHome = nullptr;
        if (BlocksTreeView)
            BlocksTreeView->setModel(nullptr);
        confirmDiscard = [] { return true; };
        BlockFileHooks().AfterSave = nullptr;
        BlockDeliveryHooks() = {};
    }
    setGrid_ = editor;
    if (!editor)
        return;
    for (TFController* v : views_)
        editor->AddController(*v);
    // The blocks panel shows the editor's tree; a block chosen there opens
    // in the editor.
    if (!BlocksTreeView) {
        BlocksTreeView = new QTreeView(BlocksTreePanel);
        BlocksTreeView->setObjectName(QStringLiteral("BlocksTreeView"));
        BlocksTreeView->setHeaderHidden(true);
        BlocksTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        BlocksTreeView->setIndentation(19);
        BlocksTreePanel->setWidget(BlocksTreeView);
        connect(BlocksTreeView, &QTreeView::clicked, this, [this](const QModelIndex& index) {
            if (!setGrid_ || BlocksTreeView->model() != &setGrid_->BlockTree())
                return;
            if (TBlock* block = setGrid_->NodeBlock(index))
                ShowBlockEditor(block);
        });
    }
    BlocksTreeView->setModel(&editor->BlockTree());
    // Unsaved edits stop a close and ask; once the operator drops them the
    // command that asked goes on: a language change runs again, a close
    // closes.
    confirmDiscard = [this] {
        std::function<void()> again = resumeAfterDiscard_;
        if (!again && closing_)
            again = [this] { close(); };
        return !setGrid_ || setGrid_->ConfirmDiscardAll([self = QPointer<TFMain>(this), again] {
                   if (again && self)
                       QMetaObject::invokeMethod(
                           self, [self, again] { if (self) again(); }, Qt::QueuedConnection);
               });
    };
    editor->Hooks.GoHome = [this] { BringForward(*this); };
    // A delivery takes the operator's edits the controller now holds and
    // tells of a typed field the controller changed.
    BlockDeliveryHooks().After = [](TBlock& block, size_t offset, size_t length) {
        if (TFSetGrid* grid = TFSetGrid::Instance())
            grid->AfterDelivery(block, offset, length);
    };
    BlockFileHooks().AfterSave = [](TBlock& block, bool written) {
        RefreshSetGridIfBlock(&block);
        // The cloud gets only what the archive holds.
        if (written)
            ExportCloudData(block);
    };
}

TFSetGrid* TFMain::BlockEditor() const { return setGrid_; }

void TFMain::ShowBlockEditor(TBlock* block)
{
    // The operator's command: the editor comes forward with the block.
    if (!setGrid_ || !block)
        return;
    OpenClearOfOnTop(*setGrid_);
    if (setGrid_->ShowBlock(block))
        BringForward(*setGrid_);
}

void TFMain::ShowCurrentBlock(int index)
{
    TFController* view = currentView_;
    if (!view || view->BlockCount <= 0)
        return;
    ShowBlockEditor(view->Blocks[size_t(std::min(index, view->BlockCount - 1))]);
}

// ---- Events of the components ----

void TFMain::ListCtrChange(int index)
{
    if (TFController* v = View(index))
        SelectController(v);
}

void TFMain::CtrCBChange(int index)
{
    auto* view = static_cast<TFController*>(CtrCB->itemData(index).value<void*>());
    if (view && TabOf(view) >= 0)
        SelectController(view);
}

void TFMain::TreeViewGrafChange(const QModelIndex& index)
{
    QStandardItem* node = TreeModel->itemFromIndex(index);
    if (!node)
        return;
    const int level = NodeLevel(node);
    if (node->data(kFailedRole).toBool()) {
        TreePanel->setWindowTitle(node->text());
        return;
    }
    TFController* view = ViewOfNode(node);
    TreePanel->setWindowTitle(level == 0 || !view ? node->text() : view->DisplayName());
    if (level == 1 && view)
        SelectController(view);
}

void TFMain::ShowHistory(TBlock& block, int col, int param, TDateTime date)
{
    hotGraf_->ShowParam(block, col, param, date);
}

void TFMain::HideHistory()
{
    if (hotGraf_)
        hotGraf_->hide();
}

void TFMain::HoverViewCell(QWidget* window, TBlock* block, int col, int param, TDateTime date)
{
    cellChart_->HoverCell(window, block, col, param, date);
}

void TFMain::TreeHover(const QModelIndex& index)
{
    auto* delegate = static_cast<TreeDelegate*>(TreeViewGraf->itemDelegate());
    const QModelIndex old = delegate->hot;
    delegate->hot = index;
    if (old.isValid())
        TreeViewGraf->update(old);
    TreeViewGraf->update(index);

    QStandardItem* node = TreeModel->itemFromIndex(index);
    // The hover chart follows the parameter leaf under the mouse.
    uint32_t leafData = 0;
    TBlock* leafBlock = TreeLeafCell(node, &leafData);
    cellChart_->HoverCell(this, leafBlock, int(leafData & 0xFFFF), int(leafData >> 16),
                          leafBlock ? leafBlock->DataTime : 0);
    if (node && NodeLevel(node) == 1 && mnActiveTree->isChecked() && !hoverBusy_) {
        TFController* view = ViewOfNode(node);
        if (view && view != hoverView_) {
            hoverBusy_ = true;
            hoverTimer_->start();
        }
    } else {
        hoverBusy_ = false;
        hoverTimer_->stop();
    }
}

TBlock* TFMain::TreeLeafCell(QStandardItem* node, uint32_t* data) const
{
    if (!node || node->hasChildren() || NodeLevel(node) <= 1)
        return nullptr;
    QStandardItem* level1 = node;
    while (level1 && NodeLevel(level1) > 1)
        level1 = level1->parent();
    *data = TreeNodeData(*node);
    return level1 ? TreeNodeBlock(*level1) : nullptr;
}

void TFMain::TreeViewGrafMouseUp(const QPoint& pos)
{
    // The right button released on the selected leaf opens its history chart.
    const QModelIndex index = TreeViewGraf->indexAt(pos);
    if (!index.isValid() || index != TreeViewGraf->currentIndex())
        return;
    uint32_t data = 0;
    if (TBlock* block = TreeLeafCell(TreeModel->itemFromIndex(index), &data))
        ShowHistory(*block, int(data & 0xFFFF), int(data >> 16), block->DataTime);
}

bool TFMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == TreeViewGraf->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton)
            TreeViewGrafMouseUp(mouse->position().toPoint());
    }
    if (watched == TreeViewGraf->viewport() && event->type() == QEvent::Leave) {
        auto* delegate = static_cast<TreeDelegate*>(TreeViewGraf->itemDelegate());
        const QModelIndex old = delegate->hot;
        delegate->hot = QPersistentModelIndex();
        if (old.isValid())
            TreeViewGraf->update(old);
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFMain::aNewCtrExecute()
{
    if (!CheckAccess(ActionTag(aNewCtr)))
        return;
    NewControllerDialog();
}

void TFMain::aOpenCtrExecute()
{
    if (!CheckAccess(ActionTag(aOpenCtr)))
        return;
    if (const auto file = ChooseControllerFile())
        OpenAndSelect(*file, ExtractFilePath(*file));
}

void TFMain::aCloseCtrExecute()
{
    if (!CheckAccess(ActionTag(aCloseCtr)))
        return;
    // A long operation that may use the view is cancelled first.
    if (TopMesForm().Stepping()) {
        TopMesForm().AfterOperation([self = QPointer<TFMain>(this)] {
            if (self)
                self->CloseCurrentController();
        });
        return;
    }
    CloseCurrentController();
}

void TFMain::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            FormActivate();
        else
            blocksTreeVisible_ = BlocksTreePanel->isVisible();
    }
    QMainWindow::changeEvent(event);
}

void TFMain::FormActivate()
{
    if (activating_ || closing_ || Ctx().ViziradState != kStateRunning)
        return;
    activating_ = true;
    if (currentView_)
        Ctx().LastActiveName = currentView_->DisplayName();
    BlocksTreePanel->setVisible(blocksTreeVisible_);
    if (views_.empty()) {
        aNewCtr->isEnabled() ? aNewCtrExecute() : void(NewControllerDialog());
        if (views_.empty())
            aOpenCtrExecute();
        if (views_.empty())
            CloseMainWindow();
    }
    activating_ = false;
}

QString TFMain::OpenFilter() const
{
    return Msg(12) + " (*.ctr)|*.ctr|" + Msg(195) + "(*.dcf;*.txt)|*.dcf;*.txt|AllFiles (*.*)|*.*";
}

// ---- Dock panels ----

void TFMain::ShowDockPanel(QDockWidget* panel, bool show)
{
    if (!panel)
        return;
    panel->setVisible(show);
    if (!show)
        return;
    if (dockWidgetArea(panel) == Qt::LeftDockWidgetArea) {
        const int w = screen.RightPanExWidth < 5 ? kDockFallback : screen.RightPanExWidth;
        resizeDocks({panel}, {w}, Qt::Horizontal);
    } else if (dockWidgetArea(panel) == Qt::BottomDockWidgetArea) {
        const int h = screen.BottomPanelHeight < 5 ? kDockFallback : screen.BottomPanelHeight;
        resizeDocks({panel}, {h}, Qt::Vertical);
    } else {
        const int w = leftPanExWidth_ < 5 ? kDockFallback : leftPanExWidth_;
        resizeDocks({panel}, {w}, Qt::Horizontal);
    }
}

void TFMain::DockDefaultPanels()
{
    for (QDockWidget* d : {TreePanel, FrCellChart1, CrossPanel, BlocksTreePanel, HotMesPanel})
        addDockWidget(Qt::LeftDockWidgetArea, d, Qt::Vertical);
    addDockWidget(Qt::BottomDockWidgetArea, SignalPanel);
    ShowDockPanel(TreePanel, true);
    ShowDockPanel(SignalPanel, true);
    CrossPanel->hide();
}

// ---- StartupHost ----

void TFMain::ShowStartTime(const QString& text) { MainStatus[0]->setText(text); }

void TFMain::LoadScreenSettings()
{
    screen.Read(IniFile(ScreenIniPath()));
    setGeometry(screen.Left, screen.Top, screen.Width, screen.Height);
    if (screen.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    if (screen.Col1Size > 0)
        HotMesView->SetDateColumnWidth(screen.Col1Size);
    mainChart_->Table().SetColumnWidths(screen.SignalCols);
    mainChart_->Table().SetBackground(screen.SignalColor);
}

void TFMain::SaveScreenSettings()
{
    const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    screen.Height = g.height();
    screen.Width = g.width();
    screen.Top = g.top();
    screen.Left = g.left();
    screen.Maximized = isMaximized();
    if (TreePanel->isVisible())
        screen.RightPanExWidth = TreePanel->width();
    if (SignalPanel->isVisible())
        screen.BottomPanelHeight = SignalPanel->height();
    screen.HeightGraf = P1->height();
    for (size_t i = 0; i < screen.SignalCols.size(); ++i)
        screen.SignalCols[i] = mainChart_->Table().Grid().ColWidth(int(i) + 2);
    screen.SignalColor = mainChart_->Table().Background();
    IniFile ini(ScreenIniPath());
    screen.Write(ini);
    if (!ini.Save())
        AddEvent(Ctx().ViziradName, ini.ErrorString(), kOwnEventColor, kKeepColor);
}

void TFMain::AdoptLinkClaim(std::unique_ptr<WindowPresence> claim)
{
    portPresence_ = std::move(claim);
    // A main copy that refuses its close while this viewer copy runs asks
    // this copy to come forward over the link window's claim.
    connect(portPresence_.get(), &WindowPresence::MessageReceived, this, [this](WindowMessage message) {
        if (message == WindowMessage::BringToFront)
            BringForward(*this);
    });
}

void TFMain::SetPortCaption(const QString& caption)
{
    if (port_)
        port_->setWindowTitle(caption);
    if (!portPresence_)
        AdoptLinkClaim(std::make_unique<WindowPresence>(QString::fromLatin1(kPortWindowClass), caption));
    portPresence_->SetCaption(caption);  // a claimed window is claimed again under another
    if (!portPresence_->IsClaimed() && !portPresence_->Claim())
        AddEvent(Ctx().ViziradName, portPresence_->ErrorText(), kOwnEventColor, kKeepColor);
}

void TFMain::StartWindSensor(const QString& port)
{
    if (Commands.StartWindSensor)
        Commands.StartWindSensor(port);
}

void TFMain::DisableViewerActions()
{
    aNewCtr->setEnabled(false);
    aShowWind->setEnabled(false);
}

void TFMain::SetApplicationTitle(const QString& title)
{
    Ctx().Title = title;
}

void TFMain::ApplySettings(const ViziradSettings& s)
{
    const QSignalBlocker net(mnNetManagement);
    mnOnTestArtefact->setChecked(s.ControlArtefact);
    mnNetManagement->setChecked(s.NetManagement);
    mnInternet->setChecked(s.Internet);
    mnArchServerVZR->setChecked(s.ServerVZR);
    mnAudServerVZR->setChecked(s.AuditServerVZR);
    mnSaveName->setChecked(s.SaveNames);
    mnSaveView->setChecked(s.SaveViews);
    mnViewEarlyDay->setChecked(s.ViewLastDay);
    mnActiveTree->setChecked(s.ActiveTree);
    mFastCOM->setChecked(s.FastCOM);
    mnAutoSynxTime->setChecked(s.AutoSynxTime);
    YesName->setChecked(s.NameSign);
    mnColorGrid->setChecked(s.ColorGrid);
    mnTransferSun->setChecked(s.TransferSun);
    mnHotArchive->setChecked(s.HotArchive);
    SyncSwitches();
    if (Commands.ApplyServiceSettings)
        Commands.ApplyServiceSettings(s);
    if (TFGridGraf* graf = TFGridGraf::Instance())
        graf->ArchiveProfileName = s.ArcViewFile;
    if (port_)
        port_->Link().SetPortVersion(s.PortVersion);
}

void TFMain::CollectSettings(ViziradSettings& s)
{
    s.ControlArtefact = mnOnTestArtefact->isChecked();
    s.NetManagement = mnNetManagement->isChecked();
    s.Internet = mnInternet->isChecked();
    // ServerVZR is read only: the file keeps what it holds.
    s.AuditServerVZR = mnAudServerVZR->isChecked();
    s.SaveNames = mnSaveName->isChecked();
    s.SaveViews = mnSaveView->isChecked();
    s.ViewLastDay = mnViewEarlyDay->isChecked();
    s.ActiveTree = mnActiveTree->isChecked();
    s.FastCOM = mFastCOM->isChecked();
    s.AutoSynxTime = mnAutoSynxTime->isChecked();
    s.NameSign = YesName->isChecked();
    s.ColorGrid = mnColorGrid->isChecked();
    s.TransferSun = mnTransferSun->isChecked();
    s.HotArchive = mnHotArchive->isChecked();
    if (TFGridGraf* graf = TFGridGraf::Instance())
        s.ArcViewFile = graf->ArchiveProfileName;
    if (Commands.CollectServiceSettings)
        Commands.CollectServiceSettings(s);
    s.Breadth = Site().Latitude;
    s.Longitude = Site().Longitude;
    s.TimeZone = Site().TimeZone;
    if (port_)
        s.PortVersion = port_->Link().PortVersion();
}

void TFMain::AddMonitorNode(const QString& text)
{
    auto* root = new QStandardItem(text);
    root->setEditable(false);
    root->setData(30, kTreeImageRole);
    TreeModel->appendRow(root);
}

bool TFMain::OpenListed(const ListedController& entry, const QString& file, const QString& folder,
                        IniFile& ini)
{
    TFController* view = OpenController(file, folder, false);
    if (!view)
        return false;
    viewHost_.ReadIni(*view, ini);
    view->IPAddress = entry.ip.left(kListedIPMax);
    view->Alias = entry.alias.left(kListedAliasMax);
    // The shown name follows the alias at once.
    const int tab = TabOf(view);
    ListCtr->setTabText(tab, view->DisplayName());
    const int item = CtrCB->findData(QVariant::fromValue(static_cast<void*>(view)));
    if (item >= 0) {
        // The combo keeps its names sorted, the new one too; the current
        // controller stays current.
        const QSignalBlocker combo(CtrCB);
        CtrCB->setItemText(item, view->DisplayName());
        CtrCB->model()->sort(0);
    }
    return true;
}

void TFMain::ShowFailed(const ListedController& entry)
{
    const QString name = entry.alias.isEmpty() ? entry.file : entry.alias;
    QString text = Msg(113);
    text.replace(QLatin1String("%s"), entry.file);
    if (QStandardItem* root = MonitorNode()) {
        auto* node = new QStandardItem(name + " - " + text);
        node->setEditable(false);
        node->setData(true, kFailedRole);
        node->setForeground(Qt::gray);
        node->setToolTip(JoinPath(entry.dataFolder.isEmpty() ? DataFolderPath() : entry.dataFolder,
                                  entry.file));
        root->appendRow(node);
    }
    AddEvent(name, text, kOwnEventColor, kKeepColor);
}

bool TFMain::NewControllerDialog()
{
    if (Commands.HideSplash)
        Commands.HideSplash();
    return OpenAndSelect(QString(), QString());
}

std::optional<QString> TFMain::ChooseControllerFile()
{
    if (Commands.HideSplash)
        Commands.HideSplash();
    return openFileDialog(OpenFilter());
}

int TFMain::ActiveTab() const { return ListCtr->currentIndex(); }

void TFMain::SelectTab(int index)
{
    const QSignalBlocker tabs(ListCtr);
    ListCtr->setCurrentIndex(index);
    currentView_ = View(index);
}

void TFMain::SelectCurrentView()
{
    SelectController(View(ListCtr->currentIndex()));
    if (QStandardItem* root = MonitorNode())
        TreeViewGraf->expand(root->index());
}

void TFMain::CloseMainWindow()
{
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TFMain::EnableNetTimer(bool on)
{
    if (on)
        TimerNet->start();
    else
        TimerNet->stop();
}

void TFMain::LoadAccessLevels()
{
    // The code settings come first: the stored levels are decoded with them.
    QString error;
    if (!LoadAccessSettings(IniFile(ExeDir() + QString::fromLatin1(kSettingsIniName)), &error))
        AddEvent(Ctx().ViziradName, error, kOwnEventColor, kKeepColor);
    int level = Ctx().AccessLevel;
    // Both lists the levels are saved with: the main window's and the
    // block table editor's actions.
    LoadSaveAccessLevels(0, level, ActionsMain, setGrid_.data());
    Ctx().AccessLevel = level;
    TimerAccess->start();
}

void TFMain::ShowWatchdogState(const QString& text) { MainStatus[1]->setText(text); }

void TFMain::StartMail(bool on)
{
    if (Commands.StartMail)
        Commands.StartMail(on);
    // Start-up step 20 goes on with the web client.
    UpdateUploader();
}

void TFMain::StopMail()
{
    if (Commands.StopMail)
        Commands.StopMail();
    // The close stops the web client with the mail program.
    CompanionStarter& starter = startup_.companions ? *startup_.companions : defaultStarter_;
    StopUploader(starter, uploaderRunning_);
    Ctx().UploaderHandle = 0;
}

void TFMain::InitChart(int viewerCopy)
{
    P1->setProperty("tag", viewerCopy);
    chartPanel_->InitColours(viewerCopy);
    if (setGrid_)
        setGrid_->InitChartColours(viewerCopy);
    DockDefaultPanels();
}

void TFMain::AddEvent(const QString& ctrName, const QString& text, int32_t color, int32_t bgColor)
{
    journal_.AddEvent(ctrName, text, color, 0, bgColor);
}

bool TFMain::ConfirmDiscard() { return !confirmDiscard || confirmDiscard(); }

bool TFMain::ViewerCopyRunning()
{
    return WindowExists(QString::fromLatin1(kPortWindowClass), QString::fromLatin1(kViewerPortCaption));
}

void TFMain::SaveControllerList()
{
    std::vector<ListedController> open;
    for (TFController* view : views_) {
        ListedController entry;
        if (const std::optional<QString> file = SettingsFileName(*view)) {
            // A view whose settings file is not written yet (the weather
            // station, whose file the exit writes otherwise) gets it now.
            // One whose file cannot be written (its folder on a share that
            // is down) stays listed all the same, so that a start after an
            // abrupt end opens it once its folder is back; the journal
            // names the file.
            if (!FileExists(*file)) {
                auto* pic = dynamic_cast<TFPicCtr*>(view);
                QString written;
                QString error;
                if (!SaveControllerSettings(*view, pic ? pic->AuditBlock : nullptr, written, &error))
                    AddEvent(view->DisplayName(),
                             QStringLiteral("Список контроллеров: файл описания не записан: %1")
                                 .arg(error.contains(*file) ? error : *file + QStringLiteral(": ") + error),
                             kOwnEventColor, kKeepColor);
            }
            entry.file = ExtractFileName(*file);
        }
        entry.dataFolder = view->DataDir;
        entry.ip = view->IPAddress;
        entry.alias = view->Alias;
        open.push_back(std::move(entry));
    }
    QString error;
    if (!startup_.WriteControllerList(open, std::max(0, ActiveTab()), &error))
        AddEvent(Ctx().ViziradName, error, kOwnEventColor, kKeepColor);
}

void TFMain::RefuseClose(const QString& text)
{
    warning(text);
    PostWindowMessage(QString::fromLatin1(kPortWindowClass), QString::fromLatin1(kViewerPortCaption),
                      WindowMessage::BringToFront);
}

void TFMain::ClearCurrentRequest()
{
    if (port_)
        port_->Link().ClearCurrentRequest();
}

void TFMain::StopLines()
{
    if (port_)
        port_->Link().Stop();
    if (Commands.StopLines)
        Commands.StopLines();
}

ListedController TFMain::SaveView(int index)
{
    TFController* view = View(index);
    ListedController entry;
    if (!view)
        return entry;
    entry.file = ExtractFileName(viewHost_.SaveSettings(*view));
    entry.dataFolder = view->DataDir;
    entry.ip = view->IPAddress;
    entry.alias = view->Alias;
    return entry;
}

void TFMain::WriteViewIni(int index, IniFile& ini)
{
    if (TFController* view = View(index))
        viewHost_.WriteIni(*view, ini);
}

void TFMain::ReleaseViews()
{
    hoverView_ = nullptr;
    const QSignalBlocker tabs(ListCtr);
    const QSignalBlocker combo(CtrCB);
    std::vector<TFController*> views;
    views.swap(views_);
    currentView_ = nullptr;
    if (setGrid_)
        for (TFController* v : views)
            setGrid_->RemoveController(*v);
    while (ListCtr->count() > 0)
        ListCtr->removeTab(0);
    CtrCB->clear();
    if (QStandardItem* root = MonitorNode())
        root->removeRows(0, int(views.size()) <= root->rowCount() ? int(views.size()) : 0);
    for (TFController* v : views) {
        if (port_)
            port_->DropRequests(*v);
        DestroyView(viewHost_, v);
    }
}

void TFMain::FlushJournal() { journal_.FlushJournal(); }

void TFMain::closeEvent(QCloseEvent* event)
{
    // A long operation hands out events between its steps while it still
    // uses its view: stop it and close once it has returned.
    if (TopMesForm().Stepping()) {
        event->ignore();
        TopMesForm().AfterOperation([self = QPointer<TFMain>(this)] {
            if (self)
                self->close();
        });
        return;
    }
    closing_ = true;
    if (startup_.FormCloseQuery(*this, !systemClose_)) {
        event->accept();
        emit Closed();
    } else {
        closing_ = false;
        event->ignore();
    }
}

// ---- Hints ----

bool ShowPendingHint(TFMain& main, QEvent& event)
{
    if (event.type() != QEvent::ToolTip)
        return false;
    // The palette of the ordinary hints, kept while a pending hint is shown.
    static std::optional<QPalette> normal;
    if (main.PendingHint.isEmpty()) {
        if (normal) {
            QToolTip::setPalette(*normal);
            normal.reset();
        }
        return false;
    }
    if (!normal)
        normal = QToolTip::palette();
    QPalette yellow = *normal;
    yellow.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0x00));
    QToolTip::setPalette(yellow);
    QToolTip::showText(QCursor::pos(), main.PendingHint);
    main.PendingHint.clear();
    return true;
}

// ---- Application ----

ViziradApplication::ViziradApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ViziradApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (main_)
            main_->Sequence().UnhandledError(*main_, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        if (main_)
            main_->Sequence().UnhandledError(*main_, QStringLiteral("Unknown error"));
    }
    return false;
}

} // namespace vz
