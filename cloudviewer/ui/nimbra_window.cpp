/*
 * Builds and drives the main window of the cloud viewer: the tree of the cloud directory, a small
 * preview, the log, the chart and the signal table. A tree click or hover turns a node into the
 * selection held by viewer_, and the extension of the selected file decides what is shown or
 * opened. The constructor depends on its order: widgets, then settings, then the cloud folder,
 * then the transfer, and last the editors that share the transfer's ring. Work that may throw runs
 * through Trap and ends as a log line. Many dialogs go through hooks_, which a caller can fill in
 * advance.
 */
#include "cloudviewer/ui/nimbra_window.h"

#include "cloudviewer/core/cloud_files.h"
#include "cloudviewer/core/cloud_import.h"
#include "cloudviewer/core/ftp_transfer.h"
#include "cloudviewer/ui/tree_actions.h"
#include "platform/chart/chart_view.h"
#include "platform/grid/grid_view.h"
#include "platform/paths/paths.h"
#include "platform/presence/presence.h"
#include "platform/stacking/to_operator.h"
#include "platform/text/format.h"
#include "vizirad/chartcolours/chart_colours.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace vz::nimbra {

namespace {

// RebuildTree matches old and new items by this path, since the items themselves do not outlive a
// rebuild.
constexpr int kPathRole = Qt::UserRole + 1;   // full local path of a node
// Unset on a new item, where toBool() gives false, so each new item counts as unread until
// FillNode has run on it.
constexpr int kFilledRole = Qt::UserRole + 2; // children read from disk
const QString kCream = QStringLiteral("#F0FBFF");

QString Bs() { return QStringLiteral("\\"); }

// Replaces the widget's whole style sheet, so a later call without `back` also drops a background
// set before. With "yellow" and "black" the sheet becomes "color: yellow;background-color:
// black;".
void SetTextColor(QWidget* w, const QString& color, const QString& back = QString())
{
    QString css = QStringLiteral("color: %1;").arg(color);
    if (!back.isEmpty())
        css += QStringLiteral("background-color: %1;").arg(back);
    w->setStyleSheet(css);
}

} // namespace

TmFNimbra::TmFNimbra(const Options& options, Hooks hooks, QWidget* parent)
    : QMainWindow(parent), options_(options), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("mFNimbra"));
    setWindowTitle(QStringLiteral("Nimbra Cloud Viewer"));
    // With CustomizeWindowHint only the hints named here are asked for, and the close button is
    // not among them. The menu item Exit closes the window through mCloseClick.
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    // Only an empty option is replaced, so a caller can keep its settings in a file of its own.
    if (options_.settingsFile.isEmpty())
        options_.settingsFile = WinDirFile(QStringLiteral("wqx.ini"));

    viewer_.hooks.showSeriesDialog = [this] { ShowSeriesDialog(); };
    // This hook can be called before transfer_ exists, for instance by the LoadView below.
    // QueueFTPRound checks for that.
    viewer_.hooks.queueFtp = [this](const void* node, const QString& root, const QString& rel,
                                    bool put) { return QueueFTPRound(node, root, rel, put); };

    // The order matters: SetupChart needs mChart, and the log callback below needs Memo1, both
    // made by BuildLayout.
    BuildLayout();
    BuildMenus();
    SetupChart();
    log_.SetOnChanged([this] {
        Memo1->setPlainText(log_.Lines().join(u'\n'));
        // The caret goes to the end to scroll the newest line into view, then to the start of that
        // line. Memo1 does not wrap, so without the second move a long last line would leave the
        // view scrolled to the right.
        Memo1->moveCursor(QTextCursor::End);
        Memo1->moveCursor(QTextCursor::StartOfLine);
    });

    FExport = new TFExport(log_, this);
    mFAbout = new TmFAbout(this);
    FmDateTime = new TFmDateTime(log_, this);

    // FormCreate.
    settings_ = LoadCloudSettings(options_.settingsFile, options_.programDir);
    // The two edits are filled before IniCloudRoot and LoadView, because the folder and the view
    // name are read from the edits and not from settings_.
    edCloudDir->setText(settings_.cloudDirectory);
    edViewName->setText(settings_.lastView);
    LoadScreen();
    IniCloudRoot(edCloudDir->text());
    // A download cut short by the end of the last run left its side file.
    // Another Nimbra on the same cloud directory may be downloading into
    // it now: only the one that holds the folder's claim alone clears them.
    if (folderClaim_ && folderClaim_->IsClaimed() && !folderClaim_->WasTaken()) {
        // A side file that cannot be removed is only logged; the start goes on.
        QStringList failures;
        RemoveStaleDownloads(viewer_.cloudDir, &failures);
        for (const QString& failure : failures)
            AddLog(QStringLiteral("ApplEvents"), failure);
    }
    // Needs viewer_.cloudDir, which IniCloudRoot has just set if the folder could be used.
    LoadView();
    const QString start = QStringLiteral("Start host: ") + settings_.ftpHost + Bs() + settings_.ftpUser
                          + QStringLiteral(" in ") + edCloudDir->text();
    AddLog(QString(), start);

    FtpLimits limits;
    // The value is widened before the product, so 2097152 KB gives 2147483648 bytes, one more than
    // a 32-bit int can hold.
    limits.maxFileBytes = qint64(settings_.maxDownloadKB) * 1024;
    transfer_ = std::make_unique<FtpTransfer>(
        std::make_shared<QueuedInvoker>(this),
        [this](const QString& tag, const QString& text) { AddLog(tag, text); },
        [this] { RefreshTree(); }, limits);
    // The login is handed over before Start, so the transfer does not begin without it.
    transfer_->SetLogin(settings_.ftpUser, settings_.ftpPassword, settings_.ftpHost);
    // The import writes to the ring owned by transfer_, so transfer_ must already exist here and
    // must not be replaced later.
    import_ = std::make_unique<CloudImport>(options_.programDir,
                                            CloudSinks{&log_, &transfer_->Ring()});
    if (options_.startTransfer)
        transfer_->Start();
    const CloudSinks sinks{&log_, &transfer_->Ring()};
    // The author is a function and not a string: it reads settings_ at each call, so a login
    // changed later shows up in journals written after it.
    FJurnal = new TFJurnal(sinks, [this] { return settings_.ftpUser; }, FmDateTime, mFAbout, this);
    FData = new TFData(sinks, FmDateTime, mFAbout, this);
    // The form keeps a reference to settings_ and a plain pointer to the transfer; both belong to
    // this window.
    FTPForm = new TFTPForm(settings_, transfer_.get(), this);
    // Only empty hooks get the built-in editors. The lambdas use FData, FJurnal and FTPForm, which
    // is why these are made first.
    if (!hooks_.editData)
        hooks_.editData = [this](const QString& root, const QString& rel) { FData->EditData(root, rel); };
    if (!hooks_.editJournal)
        hooks_.editJournal = [this](const QString& root, const QString& rel) {
            FJurnal->EditJournal(root, rel);
        };
    if (!hooks_.setLogin)
        hooks_.setLogin = [this] { FTPForm->SetLogin(); };

    CoolTrayIcon1 = new QSystemTrayIcon(this);
    CoolTrayIcon1->setToolTip(QStringLiteral("Nimbra Cloud Viewer"));
    CoolTrayIcon1->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    // The reason for the activation is not looked at, so each kind of click on the icon that Qt
    // reports brings the window back.
    connect(CoolTrayIcon1, &QSystemTrayIcon::activated, this, [this] { ShowFromTray(); });
    connect(CoolTrayIcon1, &QSystemTrayIcon::messageClicked, this, [this] { ShowFromTray(); });
    // Without a tray on the desktop neither the icon nor its start message is shown, but the
    // object still exists.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        CoolTrayIcon1->show();
        CoolTrayIcon1->showMessage(QStringLiteral("Nimbra Cloud Veiwer"), start,
                                   QSystemTrayIcon::Warning, 30000);
    }

    // Both timers tick once a minute. They are started last, since their slots use viewer_ and
    // import_, which must be complete by then.
    TestCloudTimer->setInterval(60000);
    PreCloudTimer->setInterval(60000);
    if (options_.startTimers) {
        TestCloudTimer->start();
        PreCloudTimer->start();
    }
}

// Argument 0 is the program itself, so {"viewer", "s"} gives true while {"viewer"} and {"viewer",
// "x", "s"} give false. The size check keeps index 1 in range, and the comparison is
// case-sensitive.
bool TmFNimbra::StartsInTray(const QStringList& arguments)
{
    return arguments.size() > 1 && arguments[1] == QLatin1String("s");
}

TmFNimbra::~TmFNimbra()
{
    // The callback writes to Memo1 through this window. It is taken off before the members and
    // child widgets are destroyed, so a line logged during that time no longer touches the window.
    log_.SetOnChanged({});
}

// ---- Layout ----

void TmFNimbra::BuildLayout()
{
    setStyleSheet(QStringLiteral("QMainWindow { background-color: %1; }").arg(kCream));
    auto* split = new QSplitter(Qt::Horizontal);
    setCentralWidget(split);

    // Left panel.
    auto* left = new QSplitter(Qt::Vertical);
    auto* leftTop = new QWidget;
    auto* lt = new QVBoxLayout(leftTop);
    lt->setContentsMargins(0, 0, 0, 0);
    lt->setSpacing(0);
    pNowSelect = new QLabel;
    pNowSelect->setObjectName(QStringLiteral("pNowSelect"));
    pNowSelect->setFixedHeight(24);
    lt->addWidget(pNowSelect);
    ShellTreeView1 = new QTreeWidget;
    ShellTreeView1->setObjectName(QStringLiteral("ShellTreeView1"));
    ShellTreeView1->setHeaderHidden(true);
    ShellTreeView1->setRootIsDecorated(false);
    // Qt sends itemEntered only with mouse tracking on; without it HoverNode would not run unless
    // a button was held.
    ShellTreeView1->setMouseTracking(true);
    ShellTreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    ShellTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);   // no renaming
    ShellTreeView1->setExpandsOnDoubleClick(false);   // a click opens and closes
    SetTextColor(ShellTreeView1, QStringLiteral("gray"));
    // Mouse events of an item view arrive at its viewport, so the filter must sit there and not on
    // the tree itself.
    ShellTreeView1->viewport()->installEventFilter(this);
    // An item can also be opened by the keyboard or by setExpanded, so the children are read here
    // as well. FillNode returns at once if the click has already filled the node.
    connect(ShellTreeView1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        Trap([&] {
            FillNode(item);
            WatchExpanded();
        });
    });
    connect(ShellTreeView1, &QTreeWidget::itemEntered, this,
            [this](QTreeWidgetItem* item, int) { HoverNode(item); });
    connect(ShellTreeView1, &QTreeWidget::customContextMenuRequested, this, [this](QPoint p) {
        if (QTreeWidgetItem* item = ShellTreeView1->itemAt(p)) {
            // mTreePMPopup and the menu's actions work on the current item, so it must be the one
            // under the mouse before the menu opens.
            ShellTreeView1->setCurrentItem(item);
            mTreePMPopup();
            mTreePM->exec(ShellTreeView1->viewport()->mapToGlobal(p));
        }
    });
    lt->addWidget(ShellTreeView1, 1);
    pShow = new QLabel;
    pShow->setObjectName(QStringLiteral("pShow"));
    pShow->setFixedHeight(20);
    lt->addWidget(pShow);
    auto* preview = new QStackedWidget;
    preview->setFixedHeight(173);
    mImage = new QLabel;
    mImage->setObjectName(QStringLiteral("mImage"));
    mImage->setScaledContents(false);
    mImage->setAlignment(Qt::AlignCenter);
    mMemo = new QPlainTextEdit;
    mMemo->setObjectName(QStringLiteral("mMemo"));
    mMemo->setReadOnly(true);
    mMemo->viewport()->installEventFilter(this);
    mChart = new ChartView;
    mChart->setObjectName(QStringLiteral("mChart"));
    connect(mChart, &ChartView::clicked, this, [this] { Trap([this] { OpenPreview(); }); });
    // The first page added is the one a stacked widget shows, so the preview starts with the empty
    // chart. ShowTimerWork reaches the stack as the parent of mChart, so mChart must stay a direct
    // page of it.
    preview->addWidget(mChart);
    preview->addWidget(mMemo);
    preview->addWidget(mImage);
    lt->addWidget(preview);
    left->addWidget(leftTop);
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SetTextColor(Memo1, QStringLiteral("gray"));
    left->addWidget(Memo1);
    left->setSizes({600, 99});
    left->setMinimumWidth(289);
    split->addWidget(left);

    // Right panel.
    auto* right = new QSplitter(Qt::Vertical);
    auto* chartBox = new QWidget;
    auto* cb = new QVBoxLayout(chartBox);
    cb->setContentsMargins(0, 0, 0, 0);
    cb->setSpacing(0);
    PJur = new QWidget;
    PJur->setObjectName(QStringLiteral("PJur"));
    PJur->setFixedHeight(25);
    auto* pj = new QHBoxLayout(PJur);
    pj->setContentsMargins(2, 0, 2, 0);
    auto* sbOpen = new QPushButton(QStringLiteral("Open"));
    sbOpen->setObjectName(QStringLiteral("sbOpen"));
    auto* sbClear = new QPushButton(QStringLiteral("Clear"));
    sbClear->setObjectName(QStringLiteral("sbClear"));
    PJurCaption = new QLabel;
    pj->addWidget(sbOpen);
    pj->addWidget(sbClear);
    pj->addWidget(PJurCaption, 1);
    connect(sbOpen, &QPushButton::clicked, this, [this] { Trap([this] { sbOpenClick(); }); });
    connect(sbClear, &QPushButton::clicked, this, [this] { Trap([this] { sbClearClick(); }); });
    PJur->hide();
    cb->addWidget(PJur);
    auto* chartRow = new QHBoxLayout;
    chartRow->setSpacing(0);
    // This view draws the chart model owned by viewer_, whereas mChart above is made without one
    // and SetupChart uses its own Model().
    Chart1 = new ChartView(&viewer_.Chart());
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setMouseTracking(true);
    chartRow->addWidget(Chart1, 1);
    auto* ToolBar2 = new QToolBar;
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    ToolBar2->setOrientation(Qt::Vertical);
    auto* aChartColor = ToolBar2->addAction(QStringLiteral("Colors"));
    aChartColor->setObjectName(QStringLiteral("aChartColor"));
    connect(aChartColor, &QAction::triggered, this, [this] { aChartColorClick(); });
    Track3D = new QSlider(Qt::Vertical);
    Track3D->setObjectName(QStringLiteral("Track3D"));
    // Set before the connect: raising the minimum moves the slider from 0 to 1, and that change
    // must not reach Track3DChange while the window is being built.
    Track3D->setRange(1, 15);
    Track3D->setTickInterval(2);
    Track3D->setTickPosition(QSlider::TicksBothSides);
    Track3D->setToolTip(QStringLiteral("3D"));
    connect(Track3D, &QSlider::valueChanged, this, [this](int p) { Trap([&] { Track3DChange(p); }); });
    ToolBar2->addWidget(Track3D);
    chartRow->addWidget(ToolBar2);
    cb->addLayout(chartRow, 1);
    right->addWidget(chartBox);

    auto* bottom = new QWidget;
    auto* bl = new QVBoxLayout(bottom);
    bl->setContentsMargins(0, 0, 0, 0);
    SignalGrid = new GridView(viewer_.Grid());
    SignalGrid->setObjectName(QStringLiteral("SignalGrid"));
    SignalGrid->setMouseTracking(true);
    SignalGrid->viewport()->installEventFilter(this);
    SignalGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    SignalGrid->setSelectionMode(QAbstractItemView::NoSelection);
    connect(SignalGrid, &QWidget::customContextMenuRequested, this, [this](QPoint p) {
        // The view counts rows from 0 and the model from 1, with the headings in model row 1. View
        // row 1 is thus model row 2, which is signal slot 1. A point below the last row gives -1 +
        // 1 = 0.
        const int row = SignalGrid->rowAt(p.y()) + 1;
        if (row > 1)
            viewer_.Grid().SetCurrent(kColName, row);
        // Runs after SetCurrent, because the menu text is taken from the current row.
        mGidPMPopup();
        mGidPM->exec(SignalGrid->viewport()->mapToGlobal(p));
    });
    // viewer_ handles the click but knows no dialogs, so it gets the colour question as a
    // function.
    viewer_.Grid().OnClick = [this](GridModel&, int col, int row) {
        Trap([&] { viewer_.ClickCell(col, row, [this](int32_t c) { return Color(c); }); });
    };
    viewer_.Grid().OnEdited = [this](GridModel&, int col, int row) { viewer_.CellEdited(col, row); };
    bl->addWidget(SignalGrid, 1);
    auto* Panel2 = new QWidget;
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* p2 = new QHBoxLayout(Panel2);
    p2->setContentsMargins(2, 2, 2, 2);
    auto* cloudLabel = new QLabel(QStringLiteral("Cloud path"));
    SetTextColor(cloudLabel, QStringLiteral("gray"));
    p2->addWidget(cloudLabel);
    edCloudDir = new QLineEdit;
    edCloudDir->setObjectName(QStringLiteral("edCloudDir"));
    p2->addWidget(edCloudDir, 2);
    auto* bDirectory = new QPushButton(QStringLiteral("..."));
    bDirectory->setObjectName(QStringLiteral("bDirectory"));
    connect(bDirectory, &QPushButton::clicked, this, [this] { Trap([this] { bDirectoryClick(); }); });
    p2->addWidget(bDirectory);
    p2->addWidget(new QLabel(QStringLiteral("View")));
    edViewName = new QLineEdit;
    edViewName->setObjectName(QStringLiteral("edViewName"));
    // The filter opens the name box on a mouse press and checks the cloud path when the focus
    // leaves.
    edViewName->installEventFilter(this);
    p2->addWidget(edViewName, 1);
    bl->addWidget(Panel2);
    right->addWidget(bottom);
    right->setSizes({700, 149 + 30});
    split->addWidget(right);
    split->setSizes({289, 987});

    // Cursor elements over the chart.
    Ver = new QFrame(Chart1);
    Ver->setObjectName(QStringLiteral("Ver"));
    Ver->setStyleSheet(QStringLiteral("background-color: silver;"));
    Gor = new QFrame(Chart1);
    Gor->setObjectName(QStringLiteral("Gor"));
    Gor->setStyleSheet(QStringLiteral("background-color: gray;"));
    LTime = new QLabel(Chart1);
    LTime->setObjectName(QStringLiteral("LTime"));
    SetTextColor(LTime, QStringLiteral("yellow"));
    LAxisL = new QLabel(Chart1);
    LAxisL->setObjectName(QStringLiteral("LAxisL"));
    LAxisR = new QLabel(Chart1);
    LAxisR->setObjectName(QStringLiteral("LAxisR"));
    for (QLabel* l : {LAxisL, LAxisR})
        SetTextColor(l, ChartColor(bgr::MoneyGreen).name());
    LActYSer = new QLabel(Chart1);
    LActYSer->setObjectName(QStringLiteral("LActYSer"));
    for (QWidget* w : std::initializer_list<QWidget*>{Ver, Gor, LTime, LAxisL, LAxisR, LActYSer}) {
        // These elements lie over the chart and follow the mouse. If they took mouse events, the
        // chart would stop getting moves as soon as one of them came under the pointer.
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        w->hide();
    }
    connect(Chart1, &ChartView::mouseMoved, this,
            [this](QPointF pos, Qt::MouseButtons b, Qt::KeyboardModifiers) { Chart1MouseMove(pos, b); });
    connect(Chart1, &ChartView::legendClicked, this, [this](int) { Trap([this] { ShowSeriesDialog(); }); });
    // After each drawing the lines are fitted to the plot, which may have been resized. The
    // vertical line keeps its x and the horizontal one its y, so the cursor stays in place until
    // the next mouse move.
    connect(Chart1, &ChartView::afterDraw, this, [this] {
        const QRectF plot = Chart1->PlotArea();
        const QPointF off = Chart1->Offset3D();
        Ver->setGeometry(Ver->x(), int(plot.top() - off.y()), 1, int(plot.height()));
        Gor->setGeometry(int(plot.left() + off.x()), Gor->y(), int(plot.width()), 1);
    });

    // Timers and the disk watch of the tree.
    TestCloudTimer = new QTimer(this);
    TestCloudTimer->setObjectName(QStringLiteral("TestCloudTimer"));
    connect(TestCloudTimer, &QTimer::timeout, this, [this] { TestCloudTimerTimer(); });
    PreCloudTimer = new QTimer(this);
    PreCloudTimer->setObjectName(QStringLiteral("PreCloudTimer"));
    connect(PreCloudTimer, &QTimer::timeout, this, [this] { PreCloudTimerTimer(); });
    ShowTimer = new QTimer(this);
    ShowTimer->setObjectName(QStringLiteral("ShowTimer"));
    ShowTimer->setInterval(300);
    connect(ShowTimer, &QTimer::timeout, this, [this] { ShowTimerTimer(); });
    watcher_ = new QFileSystemWatcher(this);
    watchTimer_ = new QTimer(this);
    // Each start() begins the 50 ms anew, so a burst of changes, such as many files copied at
    // once, leads to one rebuild after the last of them.
    watchTimer_->setSingleShot(true);
    watchTimer_->setInterval(50);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (watchTree_)
            watchTimer_->start();
    });
    // watchTree_ is tested again, since a tree click can turn the watch off during the 50 ms wait.
    connect(watchTimer_, &QTimer::timeout, this, [this] {
        if (watchTree_)
            Trap([this] { RebuildTree(); });
    });
    statusBar()->hide();
}

void TmFNimbra::BuildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    QAction* aExport = file->addAction(QStringLiteral("Export..."));
    aExport->setObjectName(QStringLiteral("aExport"));
    connect(aExport, &QAction::triggered, this, [this] { ExportClick(); });
    QAction* login = file->addAction(QStringLiteral("Set login"));
    login->setObjectName(QStringLiteral("Setlogin1"));
    // The hook is looked up at the click and not here: the menus are built before the constructor
    // fills an empty setLogin.
    connect(login, &QAction::triggered, this, [this] {
        if (hooks_.setLogin)
            Trap(hooks_.setLogin);
    });
    QAction* setChart = file->addAction(QStringLiteral("Set chart"));
    setChart->setObjectName(QStringLiteral("mSeriesPar"));
    connect(setChart, &QAction::triggered, this, [this] { Trap([this] { ShowSeriesDialog(); }); });
    QAction* exitAction = file->addAction(QStringLiteral("Exit"));
    exitAction->setObjectName(QStringLiteral("mClose"));
    connect(exitAction, &QAction::triggered, this, [this] { mCloseClick(); });
    QAction* hide = menuBar()->addAction(QStringLiteral("Hide"));
    hide->setObjectName(QStringLiteral("Hide1"));
    connect(hide, &QAction::triggered, this, [this] { Hide1Click(); });
    QAction* about = menuBar()->addAction(QStringLiteral("About"));
    about->setObjectName(QStringLiteral("mAbout"));
    connect(about, &QAction::triggered, this, [this] { mAboutClick(); });

    mTreePM = new QMenu(this);
    mTreePM->setObjectName(QStringLiteral("mTreePM"));
    aAddObject = mTreePM->addAction(QStringLiteral("Add object"));
    aNewJur = mTreePM->addAction(QStringLiteral("New journal"));
    aNewData = mTreePM->addAction(QStringLiteral("New data"));
    aAddFolder = mTreePM->addAction(QStringLiteral("New folder"));
    aImport = mTreePM->addAction(QStringLiteral("Import..."));
    mTreePM->addSeparator();
    aOpen = mTreePM->addAction(QStringLiteral("Open"));
    mTreePM->addSeparator();
    N3 = mTreePM->addAction(QStringLiteral("Refresh"));
    connect(aAddObject, &QAction::triggered, this, [this] { Trap([this] { aAddObjectClick(); }); });
    connect(aNewJur, &QAction::triggered, this, [this] { Trap([this] { aNewJurClick(); }); });
    connect(aNewData, &QAction::triggered, this, [this] { Trap([this] { aNewDataClick(); }); });
    connect(aAddFolder, &QAction::triggered, this, [this] { Trap([this] { aAddFolderClick(); }); });
    // The actions of this menu throw on a bad name or a failed file operation, so they must be
    // called through Trap; an exception must not pass out of a Qt slot.
    connect(aOpen, &QAction::triggered, this, [this] { Trap([this] { aOpenClick(); }); });
    connect(N3, &QAction::triggered, this, [this] { Trap([this] { RebuildTree(); }); });

    mGidPM = new QMenu(this);
    mGidPM->setObjectName(QStringLiteral("mGidPM"));
    Clearsignal1 = mGidPM->addAction(QStringLiteral("Clear signal"));
    Clearsignal1->setObjectName(QStringLiteral("Clearsignal1"));
    connect(Clearsignal1, &QAction::triggered, this, [this] { Trap([this] { Clearsignal1Click(); }); });
    QAction* Export1 = mGidPM->addAction(QStringLiteral("Export..."));
    Export1->setObjectName(QStringLiteral("Export1"));
    connect(Export1, &QAction::triggered, this, [this] { ExportClick(); });
}

void TmFNimbra::SetupChart()
{
    ChartModel& c = viewer_.Chart();
    // Holds the changes together up to EndUpdate below. The two calls are a pair, so no return may
    // come between them.
    c.BeginUpdate();
    c.EditLook([](ChartLook& l) {
        l.backWallColor = bgr::White;
        l.backWallTransparent = true;
        l.frameColor = bgr::Gray;
        l.gradient.visible = true;
        l.gradient.startColor = bgr::Black;
        l.gradient.endColor = 4194304;
        l.gradient.direction = ChartGradient::Direction::BottomTop;
        l.title.clear();
        l.view3D = false;
        l.depth3D = 1;
        l.legend.position = LegendPosition::Top;
        l.legend.color = 10223593;
        l.legend.symbolWidth = 5;
        l.legend.dividingLinesColor = 8388863;
        l.legend.shadowColor = 16384;
        l.legend.verticalMargin = 20;
    });
    c.EditAxis(AxisId::Bottom, [](AxisSettings& a) {
        a.dateTime = true;
        a.labelFormat = QStringLiteral("dd.mm.yyyy");
        a.lineColor = bgr::Yellow;
        a.labelColor = bgr::Yellow;
        a.startPercent = 1;
        a.endPercent = 99;
    });
    c.EditAxis(AxisId::Left, [](AxisSettings& a) {
        a.lineColor = 8454016;
        a.labelColor = bgr::Lime;
        a.gridCentered = true;
        a.minorTickCount = 4;
        a.minorTickColor = 33023;
        a.tickLength = 2;
        a.startPercent = 2;
        a.endPercent = 98;
    });
    c.EditAxis(AxisId::Right, [](AxisSettings& a) {
        a.lineColor = bgr::Aqua;
        a.labelColor = bgr::Aqua;
        a.gridVisible = false;
        a.minorTickCount = 0;
        a.startPercent = 2;
        a.endPercent = 98;
    });
    c.EndUpdate();

    ChartModel& p = mChart->Model();
    // This line must be the first series of the preview chart, as ShowTimerWork fills the one at
    // index 0.
    p.AddSeries(SeriesKind::Line).EditLook([](SeriesLook& l) {
        l.color = bgr::Red;
        l.showInLegend = false;
    });
    p.EditLook([](ChartLook& l) {
        l.legend.visible = false;
        l.title.clear();
    });
    p.EditAxis(AxisId::Bottom, [](AxisSettings& a) { a.dateTime = true; });
}

void TmFNimbra::LoadScreen()
{
    // Size and place are set while the window is still in its normal state, so they become what it
    // goes back to when it leaves the maximised state.
    resize(settings_.width, settings_.height);
    move(settings_.left, settings_.top);
    // SetupTable must come before the loop, which reads the column widths back from the model. The
    // model counts columns from 1 and the view from 0, so model column 1 sets the width of view
    // column 0.
    viewer_.SetupTable(settings_.signalGridColor, settings_.signalColumnWidths);
    for (int col = 1; col <= kSignalColCount; ++col)
        SignalGrid->setColumnWidth(col - 1, viewer_.Grid().ColWidth(col));
    // The design state is maximised; the stored size is the restored one.
    setWindowState(windowState() | Qt::WindowMaximized);
}

// ---- Settings and closing ----

void TmFNimbra::FormClose()
{
    // Runs its body once, however often the window is closed or this is called directly. Settings
    // changed after the first call are therefore not written.
    if (closed_)
        return;
    closed_ = true;
    settings_.cloudDirectory = edCloudDir->text();
    settings_.lastView = edViewName->text();
    settings_.maximized = isMaximized();
    // The current size and place, also when maximised.
    const QRect g = geometry();
    // An invalid rectangle, one without width or height, leaves the stored size and place as they
    // were.
    if (g.isValid()) {
        settings_.height = g.height();
        settings_.width = g.width();
        settings_.top = g.top();
        settings_.left = g.left();
    }
    settings_.signalGridColor = viewer_.Grid().Color();
    QString error;
    // A failed save is logged and does not stop the window from closing.
    if (!SaveCloudSettings(options_.settingsFile, settings_, &error))
        AddLog(QStringLiteral("ApplEvents"), error);
}

// The settings are written before Closed() is emitted, so a receiver can end the program or read
// the settings file at once.
void TmFNimbra::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
    emit Closed();
}

void TmFNimbra::mCloseClick() { close(); }

void TmFNimbra::Hide1Click() { hide(); }

void TmFNimbra::ShowFromTray()
{
    // Hidden in the tray, minimised or left on another desktop, it comes to
    // the operator as it was (maximised or not).
    BringToOperator(*this);
}

void TmFNimbra::mAboutClick() { mFAbout->exec(); }

// The transfer gets what settings_ holds after the change and not the arguments, so both work with
// the same login even if the store alters it.
void TmFNimbra::SetLogin(const QString& user, const QString& password, const QString& host)
{
    settings_.SetLogin(user, password, host);
    transfer_->SetLogin(settings_.ftpUser, settings_.ftpPassword, settings_.ftpHost);
}

// Gives an empty string as long as the constructor has not made transfer_. Otherwise the result is
// the text from the transfer, which the callers in this window write to the log.
QString TmFNimbra::QueueFTPRound(const void* node, const QString& rootDir, const QString& relPath,
                                 bool put)
{
    return transfer_ ? transfer_->QueueFTPRound(node, rootDir, relPath, put) : QString();
}

// Runs the action and turns a std::exception into a log line under "ApplEvents". The rest of the
// action is skipped, so a caller that has set a busy flag must clear it after Trap. Exceptions of
// other types pass through.
void TmFNimbra::Trap(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        AddLog(QStringLiteral("ApplEvents"), QString::fromLocal8Bit(e.what()));
    }
}

// An empty optional means that the box was cancelled. OK with an empty field gives an empty
// string, which is an answer, so callers must test the optional and not the text.
std::optional<QString> TmFNimbra::Ask(const QString& title, const QString& prompt,
                                      const QString& preset)
{
    if (hooks_.inputBox)
        return hooks_.inputBox(title, prompt, preset);
    bool ok = false;
    const QString answer =
        QInputDialog::getText(this, title, prompt, QLineEdit::Normal, preset, &ok);
    if (!ok)
        return std::nullopt;
    return answer;
}

std::optional<int32_t> TmFNimbra::Color(int32_t current)
{
    return hooks_.chooseColor ? hooks_.chooseColor(current) : AskColor(this, current);
}

void TmFNimbra::OpenExternal(const QString& path)
{
    if (hooks_.openExternal)
        hooks_.openExternal(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// ---- Cloud directory ----

void TmFNimbra::IniCloudRoot(const QString& folder)
{
    // On failure the folder dialog opens, and bDirectoryClick calls back here with the new choice.
    // This goes on until a folder can be used or the dialog is cancelled. viewer_.cloudDir changes
    // only on success, so a cancel keeps the former folder.
    QString error;
    if (!PrepareCloudRoot(folder, &error)) {
        AddLog(QStringLiteral("IniCloudRoot"), error);
        bDirectoryClick();
        return;
    }
    // Set before the next two calls, which both read the folder from viewer_.
    viewer_.cloudDir = folder;
    ClaimCloudFolder();
    RebuildTree();
}

void TmFNimbra::ClaimCloudFolder()
{
    // The claim names the folder itself, however the path was written.
    QString folder = QFileInfo(NativePath(viewer_.cloudDir)).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist. The absolute path, cleaned of
    // "." and ".." parts, then stands in for it.
    if (folder.isEmpty())
        folder = QDir::cleanPath(QFileInfo(NativePath(viewer_.cloudDir)).absoluteFilePath());
    bool claimed = false;
    // There are three cases: the first folder makes the claim, another folder or a claim not held
    // now renames it, and the same folder still claimed needs nothing. Choosing the current folder
    // again thus leaves the claim untouched.
    if (!folderClaim_) {
        folderClaim_ = std::make_unique<WindowPresence>(QString::fromUtf16(kCloudFolderClaim), folder);
        claimed = folderClaim_->Claim();
    } else if (folderClaim_->Caption() != folder || !folderClaim_->IsClaimed()) {
        claimed = folderClaim_->SetCaption(folder);
    } else {
        return;
    }
    // The window works on without the claim, but the constructor then does not clear side files.
    if (!claimed)
        AddLog(QStringLiteral("ApplEvents"), folderClaim_->ErrorText());
}

void TmFNimbra::bDirectoryClick()
{
    const QString chosen =
        hooks_.chooseFolder
            ? hooks_.chooseFolder(QStringLiteral("Select cloud directory"), edCloudDir->text())
            : QFileDialog::getExistingDirectory(this, QStringLiteral("Select cloud directory"),
                                                edCloudDir->text());
    // An empty string means that the dialog was cancelled; the edit and the folder stay as they
    // are.
    if (chosen.isEmpty())
        return;
    edCloudDir->setText(chosen);
    IniCloudRoot(chosen);
}

void TmFNimbra::edCloudDirExit()
{
    // Both sides go through NativePath, so a path that differs only in its way of writing does not
    // prepare the folder and rebuild the tree again.
    if (NativePath(edCloudDir->text()) != NativePath(viewer_.cloudDir))
        IniCloudRoot(edCloudDir->text());
}

bool TmFNimbra::eventFilter(QObject* watched, QEvent* event)
{
    // Events can come while the layout is still being built.
    if (!edViewName || !ShellTreeView1 || !SignalGrid || !mMemo)
        return QMainWindow::eventFilter(watched, event);
    // What the handlers below throw is trapped here: an exception must not
    // leave an event handler.
    if (watched == edViewName) {
        if (event->type() == QEvent::MouseButtonPress) {
            Trap([this] { edViewNameClick(); });
            // The press is swallowed, so the line edit itself does not act on it; the name is
            // changed in the box of edViewNameClick.
            return true;
        }
        if (event->type() == QEvent::FocusOut)
            Trap([this] { edCloudDirExit(); });
    } else if (watched == ShellTreeView1->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        TreeMouseDown(ShellTreeView1->itemAt(me->position().toPoint()), me->button());
        // A left press is swallowed because TreeMouseDown already selects, opens and closes. A
        // right press goes on to the tree, whose context menu follows from it.
        return me->button() != Qt::RightButton;
    } else if (watched == SignalGrid->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            auto* me = static_cast<QMouseEvent*>(event);
            // The view row is turned into a model row by adding 1, as in the context menu of the
            // table. Leaving the table passes -1, which is no row.
            Trap([&] { viewer_.HighlightRow(SignalGrid->rowAt(me->position().toPoint().y()) + 1); });
        } else if (event->type() == QEvent::Leave) {
            Trap([this] { viewer_.HighlightRow(-1); });
        }
    } else if (watched == mMemo->viewport() && event->type() == QEvent::MouseButtonPress) {
        Trap([this] { OpenPreview(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void TmFNimbra::OpenPreview()
{
    // previewNode_ is null until a preview has been shown, and again when a rebuild does not come
    // across its path.
    if (previewNode_)
        OpenNode(previewNode_);
}

// ---- Views ----

void TmFNimbra::edViewNameClick()
{
    const auto answer = Ask(QStringLiteral("Nimbra Cloud Viewer"),
                            QStringLiteral("You can save view name"), edViewName->text());
    // A cancelled box neither renames nor saves the view.
    if (!answer)
        return;
    edViewName->setText(*answer);
    viewer_.SaveView(*answer);
}

// Takes the name from edViewName, so callers put the new name there first. The journal bar is set
// afresh, because a view can bring a journal with it or have none.
void TmFNimbra::LoadView()
{
    viewer_.viewName = edViewName->text();
    viewer_.LoadView();
    PJur->setVisible(viewer_.JournalShown());
    PJurCaption->setText(viewer_.JournalCaption());
}

// ---- Journal bar ----

void TmFNimbra::ShowJournal(const QString& object, const QString& relative)
{
    viewer_.ShowJournal(object, relative);
    PJur->setVisible(viewer_.JournalShown());
    // The old caption is kept when no journal is shown; the bar is hidden then, so it cannot be
    // seen.
    if (viewer_.JournalShown())
        PJurCaption->setText(viewer_.JournalCaption());
}

void TmFNimbra::sbOpenClick()
{
    // The caption doubles as the journal's path below the cloud directory. Text added to it for
    // display would therefore break the opening.
    if (hooks_.editJournal)
        hooks_.editJournal(viewer_.cloudDir, PJurCaption->text());
}

void TmFNimbra::sbClearClick()
{
    viewer_.ClearJournal();
    PJur->hide();
}

// ---- Dialogs ----

void TmFNimbra::ShowSeriesDialog()
{
    if (hooks_.showSeriesDialog) {
        hooks_.showSeriesDialog();
        return;
    }
    // The dialog is made at the first use and kept. Its list is filled before each showing, as the
    // series may have changed since.
    if (!mFSelectSer) {
        mFSelectSer = new TmFSelectSer(viewer_, this);
        if (hooks_.chooseColor)
            mFSelectSer->chooseColor = hooks_.chooseColor;
    }
    mFSelectSer->FillList();
    mFSelectSer->exec();
}

void TmFNimbra::ExportClick()
{
    Trap([this] { FExport->Execute(viewer_, options_.programDir); });
}

// ---- Tree ----

QTreeWidgetItem* TmFNimbra::RootNode() const { return ShellTreeView1->topLevelItem(0); }

// Makes one item without reading its children. The root shows its whole path and each other item
// its file name; NodeToNames and FindNode rely on these texts being the bare names.
QTreeWidgetItem* TmFNimbra::AddNode(QTreeWidgetItem* parent, const QString& path)
{
    const QFileInfo fi(path);
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(ShellTreeView1);
    item->setText(0, parent ? fi.fileName() : path);
    item->setData(0, kPathRole, path);
    item->setIcon(0, style()->standardIcon(fi.isDir() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
    // Uses the same entry filter as FillNode, so an arrow appears just where FillNode would find
    // something. TreeMouseDownWork reads this setting to recognise a folder with content that has
    // not been read yet.
    if (fi.isDir() && !QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot))
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    else
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    return item;
}

// Reads one level of the directory, once for each item. A later change on disk appears only after
// RebuildTree has made new items.
void TmFNimbra::FillNode(QTreeWidgetItem* item)
{
    if (!item || item->data(0, kFilledRole).toBool())
        return;
    // Marked before reading, so an empty or unreadable folder is not read again at each click
    // either.
    item->setData(0, kFilledRole, true);
    const QString path = item->data(0, kPathRole).toString();
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot,
                                 QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& fi : entries)
        AddNode(item, fi.absoluteFilePath());
}

// Walks down from the root one path part at a time and reads folders on the way, hence the
// const_cast. An empty path gives the root; a part that is not found, or an empty tree, gives
// null. Names are compared with case.
QTreeWidgetItem* TmFNimbra::FindNode(const QString& relPath) const
{
    QTreeWidgetItem* node = RootNode();
    for (const QString& part : NativePath(relPath).split(u'/', Qt::SkipEmptyParts)) {
        if (!node)
            return nullptr;
        const_cast<TmFNimbra*>(this)->FillNode(node);
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < node->childCount() && !next; ++i)
            if (node->child(i)->text(0) == part)
                next = node->child(i);
        node = next;
    }
    return node;
}

// Called by the transfer. It rebuilds only if the tree was clicked since the last call, so rounds
// without a click leave the tree alone.
void TmFNimbra::RefreshTree()
{
    if (treeClicked_)
        RebuildTree();
    treeClicked_ = false;
}

void TmFNimbra::RebuildTree()
{
    // Keep what was open and selected by path; the items are made anew.
    auto pathOf = [](QTreeWidgetItem* n) { return n ? n->data(0, kPathRole).toString() : QString(); };
    QStringList expanded;
    // Visits closed nodes too, so open folders below a closed one are also noted. The restore goes
    // down only through open nodes, though, so those come back unread and closed.
    std::function<void(QTreeWidgetItem*)> collect = [&](QTreeWidgetItem* n) {
        if (n->isExpanded())
            expanded << pathOf(n);
        for (int i = 0; i < n->childCount(); ++i)
            collect(n->child(i));
    };
    if (RootNode())
        collect(RootNode());
    const QString current = pathOf(ShellTreeView1->currentItem());
    const QString last = pathOf(lastClickedNode_);
    const QString preview = pathOf(previewNode_);
    // clear() deletes the items, so these pointers must be dropped first. The restore sets the
    // clicked and the preview node again where it meets their paths; the hovered one waits for the
    // next mouse move.
    lastClickedNode_ = hoverNode_ = previewNode_ = nullptr;

    ShellTreeView1->clear();
    const QString root = NativePath(viewer_.cloudDir);
    // Without a cloud folder the tree stays empty, and RootNode() then gives null.
    if (root.isEmpty())
        return;
    QTreeWidgetItem* top = AddNode(nullptr, root);
    FillNode(top);
    top->setExpanded(true);
    std::function<void(QTreeWidgetItem*)> restore = [&](QTreeWidgetItem* n) {
        const QString p = pathOf(n);
        if (p == current)
            ShellTreeView1->setCurrentItem(n);
        if (p == last)
            lastClickedNode_ = n;
        if (p == preview)
            previewNode_ = n;
        // The top node was opened above, so it is left out here. FillNode must come before the
        // loop below, which can only visit children that exist.
        if (expanded.contains(p) && n != top) {
            FillNode(n);
            n->setExpanded(true);
        }
        if (n->isExpanded())
            for (int i = 0; i < n->childCount(); ++i)
                restore(n->child(i));
    };
    restore(top);
    WatchExpanded();
}

// Replaces the whole set of watched directories by the folders now visible as open. With
// watchTree_ off it only removes, and this is how a tree click ends the watch.
void TmFNimbra::WatchExpanded()
{
    // Qt prints a warning when removePaths or addPaths gets an empty list, so both calls are
    // guarded.
    if (!watcher_->directories().isEmpty())
        watcher_->removePaths(watcher_->directories());
    if (!watchTree_ || !RootNode())
        return;
    QStringList dirs;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* n) {
        // What lies under a closed folder is not on screen, so the walk ends there.
        if (!n->isExpanded())
            return;
        dirs << n->data(0, kPathRole).toString();
        for (int i = 0; i < n->childCount(); ++i)
            walk(n->child(i));
    };
    walk(RootNode());
    if (!dirs.isEmpty())
        watcher_->addPaths(dirs);
}

QString TmFNimbra::SelText() const { return viewer_.CurObject + Bs() + viewer_.CurFile; }

// Makes the node the selection of viewer_: CurObject, CurFile and CurExt, which SelText, the menus
// and the openers read. It never throws a std::exception; false means the selection must not be
// used.
bool TmFNimbra::NodeToNames(QTreeWidgetItem* node)
{
    if (!node) {
        AddLog(QString(), QStringLiteral("xz NodeToNames"));
        return false;
    }
    try {
        QStringList names;
        // The loop stops before the root, whose text is the full path. A file "c.dat" in folder
        // "B" of "A" gives the names "A", "B", "c.dat" in that order, since each parent is put in
        // front.
        for (QTreeWidgetItem* n = node; n && n->parent(); n = n->parent())
            names.prepend(n->text(0));
        const NodeNames split = SplitNodePath(names);
        viewer_.SetSelection(split.object, split.file);
        return true;
    } catch (const std::exception& e) {
        AddLog(QStringLiteral("NodeToNames"), QString::fromLocal8Bit(e.what()));
        return false;
    }
}

void TmFNimbra::TreeMouseDown(QTreeWidgetItem* node, Qt::MouseButton button)
{
    Trap([&] { TreeMouseDownWork(node, button); });
    // A failure half-way must not leave the tree deaf to clicks.
    clickBusy_ = false;
}

void TmFNimbra::TreeMouseDownWork(QTreeWidgetItem* node, Qt::MouseButton button)
{
    treeClicked_ = true;
    if (!node)
        return;
    // Comes before the test for the right button, so a right press also selects the node for the
    // menu.
    ShellTreeView1->setCurrentItem(node);
    // Forgetting the last node makes each click on the root count as a first click, which opens.
    // The root is therefore never closed by a click.
    if (node == RootNode())
        lastClickedNode_ = nullptr;
    if (clickBusy_ || button == Qt::RightButton)
        return;
    const bool hasChildren = node->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator
                             || node->childCount() > 0;
    // The first click on a node queues its transfer and opens or shows it. A further click on the
    // same node only opens or closes the folder, and does nothing for a file.
    if (node != lastClickedNode_) {
        clickBusy_ = true;
        lastClickedNode_ = node;
        if (NodeToNames(node)) {
            // Turns the disk watch off and drops the watched directories before the round is
            // queued, so files arriving from it do not rebuild the tree through the watcher.
            watchTree_ = false;
            WatchExpanded();
            // The leading backslash belongs to the path given here: object "A" and file "c.dat"
            // make "\A\c.dat". The last argument, false, says that this is not an upload.
            AddLog(QStringLiteral("Tree"),
                   QueueFTPRound(node, viewer_.cloudDir, Bs() + SelText(), false));
            if (hasChildren) {
                FillNode(node);
                node->setExpanded(true);
            } else {
                DoFromExt();
            }
            pNowSelect->setText(SelText());
        } else {
            AddLog(QStringLiteral("Tree"), QStringLiteral("err-MouseDown"));
        }
        clickBusy_ = false;
    } else if (hasChildren) {
        FillNode(node);
        node->setExpanded(!node->isExpanded());
    }
}

// Acts on the selection set by NodeToNames. It traps its own exceptions, so a file that cannot be
// shown is logged under "DoFromExt" and the click still updates pNowSelect.
void TmFNimbra::DoFromExt()
{
    try {
        switch (ClickActionFor(viewer_.CurExt)) {
        case ClickAction::LoadView:
            // LoadView takes the name from this edit, so the text must be set first.
            edViewName->setText(ExtractFileName(viewer_.CurFile));
            LoadView();
            break;
        case ClickAction::ShowJournal:
            ShowJournal(viewer_.CurObject, viewer_.CurFile);
            break;
        case ClickAction::Picture:
            mImage->setPixmap(QPixmap(viewer_.BuildFullPath()).scaled(
                mImage->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
            OpenNode(ShellTreeView1->currentItem());
            break;
        case ClickAction::Chart:
            viewer_.ShowDataFile();
            break;
        case ClickAction::Open:
            OpenNode(ShellTreeView1->currentItem());
            break;
        case ClickAction::None:
            break;
        }
    } catch (const std::exception& e) {
        AddLog(QStringLiteral("DoFromExt"), QString::fromLocal8Bit(e.what()));
    }
}

// Selects the node again before opening, because a hover may have moved the selection to another
// node since. A null node ends here, with a log line from NodeToNames.
void TmFNimbra::OpenNode(QTreeWidgetItem* node)
{
    if (!NodeToNames(node))
        return;
    const QString rel = SelText();
    switch (OpenActionFor(viewer_.CurExt)) {
    case OpenAction::LoadView:
        edViewName->setText(ExtractFileName(viewer_.CurFile));
        LoadView();
        break;
    case OpenAction::EditJournal:
        // Set before the editor runs, so viewer_ already knows which journal is being edited.
        viewer_.JurObj = viewer_.CurObject;
        viewer_.JurFile = viewer_.CurFile;
        if (hooks_.editJournal)
            hooks_.editJournal(viewer_.cloudDir, rel);
        break;
    case OpenAction::EditData:
        if (hooks_.editData)
            hooks_.editData(viewer_.cloudDir, rel);
        break;
    case OpenAction::System:
        OpenExternal(viewer_.BuildFullPath());
        break;
    }
}

void TmFNimbra::HoverNode(QTreeWidgetItem* node)
{
    // Moves within the same item do not start the wait again; only a new item does.
    if (node == hoverNode_)
        return;
    hoverNode_ = node;
    // Both clocks begin anew with each item, so sweeping the mouse over the tree loads nothing
    // until it rests on one of them.
    hoverTime_.start();
    ShowTimer->start();
}

void TmFNimbra::ShowTimerTimer()
{
    Trap([this] { ShowTimerWork(); });
}

void TmFNimbra::ShowTimerWork()
{
    // A tick that comes too early leaves the timer running, and it tries again 300 ms later. Once
    // the wait is over the timer is stopped, so one hover gives one preview.
    if (hoverTime_.isValid() && hoverTime_.elapsed() < 250)
        return;
    ShowTimer->stop();
    // The hover moves the shared selection of viewer_ too, not only the preview.
    if (!hoverNode_ || !NodeToNames(hoverNode_))
        return;
    auto* stack = static_cast<QStackedWidget*>(mChart->parentWidget());
    const QString ext = viewer_.CurExt;
    const QString path = viewer_.BuildFullPath();
    if (IsPreviewChartExt(ext)) {
        // A path that could lead out of the cloud directory, or a file that cannot be read, leaves
        // the former preview with its caption.
        if (!IsSafeRelativePath(SelText()) || !StreamList(viewer_.dataList, path, &log_))
            return;
        stack->setCurrentWidget(mChart);
        ChartSeries& s = *mChart->Model().SeriesAt(0);
        s.Clear();
        // The times in the file count from the BaseDate in its header. With a base of 45000 a line
        // at 0.5 is drawn at 45000.5, noon of that day; a missing or unreadable date counts as 0.
        const TDateTime base =
            TryStrToDate(HeaderValue(viewer_.dataList, u"BaseDate")).value_or(0);
        std::vector<double> xs, ys;
        // The first two lines are not data. Further lines that do not parse are left out, and the
        // two vectors stay equally long because both grow together.
        for (qsizetype i = 2; i < viewer_.dataList.size(); ++i) {
            TDateTime x = 0;
            double v = 0;
            if (ParseChartLine(viewer_.dataList[i], x, v)) {
                xs.push_back(x + base);
                ys.push_back(v);
            }
        }
        s.Assign(std::move(xs), std::move(ys));
    } else if (IsPreviewPictureExt(ext)) {
        stack->setCurrentWidget(mImage);
        mImage->setPixmap(QPixmap(path).scaled(QSize(289, 173), Qt::KeepAspectRatio,
                                                Qt::SmoothTransformation));
    } else if (IsPreviewTextExt(ext)) {
        QStringList lines;
        if (!ReadTextLines(path, lines))
            return;
        stack->setCurrentWidget(mMemo);
        mMemo->setPlainText(lines.join(u'\n'));
    } else {
        // For other file types the old preview stays, and so do pShow and previewNode_, which
        // still belong to it.
        return;
    }
    pShow->setText(SelText());
    // Set only after a preview was shown, so a click on the preview opens the file on display and
    // not the one last hovered.
    previewNode_ = hoverNode_;
}

void TmFNimbra::mTreePMPopup()
{
    NodeToNames(ShellTreeView1->currentItem());
    pNowSelect->setText(SelText());
    // A selection without an extension is taken for a folder. Only there can something be added,
    // so the five adding actions are disabled for files.
    const bool folder = viewer_.CurExt.isEmpty();
    for (QAction* a : {aAddObject, aNewJur, aNewData, aAddFolder, aImport})
        a->setEnabled(folder);
    aAddObject->setText(folder ? QStringLiteral("Add to ") + SelText() : QStringLiteral("Add"));
    aOpen->setEnabled(true);
    N3->setEnabled(true);
}

namespace {
// A name typed into a tree menu box becomes one path part.
void CheckName(const QString& name)
{
    // The exception leaves the calling menu action before it changes the selection or writes to
    // disk, and Trap logs the text.
    if (!IsSafeNamePart(name))
        throw std::runtime_error(("Bad name: " + name).toStdString());
}
} // namespace

void TmFNimbra::aNewJurClick()
{
    const auto answer = Ask(SelText(), QStringLiteral("New journal name"), QStringLiteral("New journal"));
    if (!answer)
        return;
    CheckName(*answer);
    // CurFile is turned from the chosen folder into the new journal, so SelText() below names the
    // new file. The tree's current item is not changed.
    viewer_.CurFile = NewJournalPath(viewer_.CurFile, *answer);
    viewer_.JurObj = viewer_.CurObject;
    viewer_.JurFile = viewer_.CurFile;
    if (hooks_.editJournal)
        hooks_.editJournal(viewer_.cloudDir, SelText());
}

void TmFNimbra::aNewDataClick()
{
    const auto answer = Ask(QStringLiteral("Data file name"), SelText(), QStringLiteral("New data"));
    if (!answer)
        return;
    CheckName(*answer);
    // Must come after CheckName and before SelText(), which builds the editor's path from CurFile.
    viewer_.CurFile = NewDataPath(viewer_.CurFile, *answer);
    if (hooks_.editData)
        hooks_.editData(viewer_.cloudDir, SelText());
}

void TmFNimbra::aAddFolderClick()
{
    const auto answer = Ask(QStringLiteral("Folder name"), SelText(), QStringLiteral("New folder"));
    if (!answer)
        return;
    CheckName(*answer);
    viewer_.CurFile = NewFolderPath(viewer_.CurFile, *answer);
    const QString path = viewer_.BuildFullPath();
    // A folder that already exists is accepted. mkdir makes a single level, so the parent must be
    // there.
    if (!DirectoryExists(path) && !QDir().mkdir(path))
        throw std::runtime_error(("Cannot create folder " + path).toStdString());
    OpenNode(ShellTreeView1->currentItem());
}

void TmFNimbra::aAddObjectClick()
{
    const QString chosen = hooks_.chooseFile ? hooks_.chooseFile()
                                             : QFileDialog::getOpenFileName(this);
    if (chosen.isEmpty())
        return;
    const auto answer = Ask(QStringLiteral("Nimbra"), SelText(), ExtractFileName(chosen));
    if (!answer)
        return;
    const QString name = AddObjectName(chosen, *answer);
    CheckName(name);
    QString error;
    // A negative result means that the copy failed. The throw keeps the upload below from being
    // queued for a file that is not in the cloud directory.
    if (CopyFileTo(chosen, JoinPath(viewer_.BuildFullPath(), name), &error) < 0)
        throw std::runtime_error(error.toStdString());
    // No tree node belongs to the new file yet, hence the null; true asks for an upload.
    AddLog(QString(), QueueFTPRound(nullptr, viewer_.cloudDir, SelText() + Bs() + name, true));
}

void TmFNimbra::aOpenClick() { OpenNode(ShellTreeView1->currentItem()); }

// ---- Chart ----

void TmFNimbra::HideCursor()
{
    for (QWidget* w : std::initializer_list<QWidget*>{LTime, LAxisL, LAxisR, LActYSer, Ver, Gor})
        w->hide();
}

void TmFNimbra::Chart1MouseMove(QPointF pos, Qt::MouseButtons buttons)
{
    // With the left button held the mouse is dragging, so the cursor elements stay as they are.
    // mouseBusy_ turns away a move that arrives while another is being handled.
    if ((buttons & Qt::LeftButton) || mouseBusy_)
        return;
    Trap([&] { Chart1MouseMoveWork(pos); });
    // A failure half-way must not leave the cursor stuck.
    mouseBusy_ = false;
}

void TmFNimbra::Chart1MouseMoveWork(QPointF pos)
{
    mouseBusy_ = true;
    Chart1->Sync();
    const QRectF plot = Chart1->PlotArea();
    const QPointF off = Chart1->Offset3D();
    // The plot is drawn shifted right and up by the 3D offset, so the mouse is shifted back before
    // the test. With an offset of (10, 10) and a plot starting at (50, 20), the mouse at (60, 10)
    // becomes (50, 20), its corner.
    const QPointF probe(pos.x() - off.x(), pos.y() + off.y());
    if (!plot.contains(probe)) {
        HideCursor();
        QToolTip::hideText();
        mouseBusy_ = false;
        return;
    }
    // The journal bar under the mouse gives the hint.
    const int bar = viewer_.Band().Active() ? Chart1->GanttBarAt(0, pos) : -1;
    if (bar >= 0) {
        const ChartSeries& band = viewer_.Band();
        QToolTip::showText(Chart1->mapToGlobal(pos.toPoint() + QPoint(10, -20)),
                           JournalHint(band.Start(bar), band.End(bar) - band.Start(bar),
                                       band.Label(bar)),
                           Chart1);
    } else {
        QToolTip::hideText();
    }
    // viewer_ finds the point nearest to the cursor but knows nothing of pixels, so it gets a
    // function that turns a slot's value into a height on the axis of that slot.
    const auto snap = viewer_.SnapCursor(Chart1->XAt(pos.x()), pos.y(), [this](int slot, double y) {
        const AxisId axis =
            viewer_.Series(slot).Axis() == VertAxis::Right ? AxisId::Right : AxisId::Left;
        return Chart1->PixelY(axis, y);
    });
    // Without a point px is -1, which puts the vertical line at x = 1. The labels that depend on a
    // point are hidden further down.
    const int px = snap ? int(Chart1->PixelX(snap->x)) : -1;
    Ver->setGeometry(px + 2, int(plot.top() - off.y()), 1, int(plot.height()));
    Gor->setGeometry(int(plot.left() + off.x()), int(pos.y()) + 2, int(plot.width()), 1);
    Ver->show();
    Gor->show();
    Ver->raise();
    Gor->raise();

    // Axis values at the mouse, by the last shown series of each axis.
    int lastLeft = -1, lastRight = -1;
    // Later slots overwrite earlier ones: with slots 2 and 5 active on the left, lastLeft ends as
    // 5. Slots start at 1, so -1 still means that the axis has no shown series and its label is
    // hidden.
    for (int slot = 1; slot <= kSlotCount; ++slot) {
        const ChartSeries& s = viewer_.Series(slot);
        if (!s.Active())
            continue;
        (s.Axis() == VertAxis::Right ? lastRight : lastLeft) = slot;
    }
    const int w = Chart1->width();
    if (lastLeft > 0) {
        LAxisL->setText(FormatFloat(u"0.#", Chart1->YAt(AxisId::Left, pos.y())));
        LAxisL->adjustSize();
        LAxisL->move(w / 500, int(pos.y()) - 4);
        LAxisL->show();
        LAxisL->raise();
    } else {
        LAxisL->hide();
    }
    if (lastRight > 0) {
        LAxisR->setText(FormatFloat(u"0.##", Chart1->YAt(AxisId::Right, pos.y())));
        LAxisR->adjustSize();
        // Places the right edge of the label, so the text grows to the left. In a chart 1000 wide
        // the edge is at 990 + 3 = 993. adjustSize() must come first, as the width is used here.
        LAxisR->move(w * 198 / 200 + 3 - LAxisR->width(), int(pos.y()) - 4);
        LAxisR->show();
        LAxisR->raise();
    } else {
        LAxisR->hide();
    }
    if (snap) {
        LTime->setText(FormatDateTime(u"dd mmmm ", snap->x) + TimeToStr(snap->x));
        LTime->adjustSize();
        // The time label starts 20 left of the line and is held 20 inside the right border. With w
        // = 1000, px = 950 and a label 100 wide, 930 + 100 passes 980, so x becomes 880.
        int x = px - 20;
        if (x + LTime->width() > w - 20)
            x = w - 20 - LTime->width();
        LTime->move(x, int(plot.bottom()) + 20 - LTime->height());
        LTime->show();
        LTime->raise();
    } else {
        LTime->hide();
    }
    // A snap with slot 0 or less gives a time but no signal point, so only the time label is shown
    // for it.
    if (snap && snap->slot > 0) {
        const ChartSeries& s = viewer_.Series(snap->slot);
        LActYSer->setText(snap->label);
        SetTextColor(LActYSer, ChartColor(s.Color()).name(), QStringLiteral("black"));
        LActYSer->adjustSize();
        const AxisId axis = s.Axis() == VertAxis::Right ? AxisId::Right : AxisId::Left;
        const int py = int(Chart1->PixelY(axis, s.Y(snap->pointIndex)));
        // The value label stands right of the line and flips to the left where it would be cut
        // off. With w = 1000, px = 950 and a width of 60, 970 + 60 passes 1000, so x becomes 870.
        int x = px + 20;
        if (x + LActYSer->width() > w)
            x = px - 20 - LActYSer->width();
        LActYSer->move(x, py - 6 - LActYSer->height());
        LActYSer->show();
        LActYSer->raise();
    } else {
        LActYSer->hide();
    }
    mouseBusy_ = false;
}

void TmFNimbra::Track3DChange(int position)
{
    // The depth is kept at 1 or more, also for callers other than the slider, whose range already
    // starts at 1.
    viewer_.Chart().SetDepth3D(position > 1 ? position : 1);
}

void TmFNimbra::aChartColorClick()
{
    Trap([this] {
        if (hooks_.editChartColours) {
            hooks_.editChartColours(viewer_.Chart(), LTime, LAxisL);
            return;
        }
        // The chart colour dialog of the suite; the colours hold for this run.
        TSetChartF dialog(this);
        // The dialog also gets two cursor labels, so their colours can be changed together with
        // the chart's.
        dialog.EditChart(viewer_.Chart(), LTime, LAxisL);
    });
}

// ---- Signal table and timers ----

void TmFNimbra::TestCloudTimerTimer()
{
    Trap([this] { viewer_.RefreshSlots(); });
}

void TmFNimbra::PreCloudTimerTimer()
{
    Trap([this] { import_->PreCloud(viewer_.cloudDir); });
}

void TmFNimbra::mGidPMPopup()
{
    // Model row 2 is slot 1. Row 1, the headings, gives slot 0, for which no cell is read and the
    // menu item says just "Clear-".
    const int slot = viewer_.Grid().CurrentRow() - 1;
    const QString name = slot >= 1 && slot <= kSlotCount ? viewer_.Cell(kColName, slot) : QString();
    Clearsignal1->setText(QStringLiteral("Clear-") + name);
}

void TmFNimbra::Clearsignal1Click()
{
    // Takes the same row minus one as the menu text, so the signal cleared is the one the menu
    // item named.
    viewer_.ClearSignal(viewer_.Grid().CurrentRow() - 1);
}

} // namespace vz::nimbra
