/*
 * Shows the fan program's state in a window and a tray icon and hands the operator's input to
 * FanApp, which holds the values and the tables. Input goes from a widget's signal to a handler
 * and on to FanApp; SyncFromApp brings the values back, with syncing_ keeping that from counting
 * as new input. FanApp must exist before the widgets, because the grid views are built on its
 * tables, and the widgets before its Start, whose results they show. A timer repeats the error
 * check, and the tables are saved at the close or when the application quits.
 */
#include "fan/fan_form.h"

#include "platform/grid/grid_view.h"
#include "platform/presence/presence.h"
#include "platform/stacking/to_operator.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

// Resources of a static library are registered by hand.
static void InitFanResources() { Q_INIT_RESOURCE(fan); }

namespace vz::fan {

namespace {

constexpr int kTestIntervalMs = 15000;
constexpr int kBalloonMs = 10000;

QSpinBox* MakeSpin(QWidget* parent, const char* name, int min, int max, int value)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    // The range comes before the value, since QSpinBox forces a value into the range it has at
    // that moment, 0 to 99 by default.
    spin->setRange(min, max);
    spin->setValue(value);
    return spin;
}

}  // namespace

TFanForm::TFanForm(FanApp::Options options, QWidget* parent) : QMainWindow(parent)
{
    // Comes before BuildWindow, which loads its pictures from ":/fan/".
    InitFanResources();
    setObjectName(QStringLiteral("FanForm"));
    options.context = this;
    app_ = std::make_unique<FanApp>(std::move(options));
    app_->Shared().WindowVisible.store(false);  // until the window is shown
    // Set before BuildWindow has made the label, hence the test of status_.
    app_->OnStatus = [this](const QString& text) {
        if (status_)
            status_->setText(text);
    };
    BuildWindow();

    // Needs the title that BuildWindow has set.
    presence_ = std::make_unique<WindowPresence>(QStringLiteral("TFanForm"), windowTitle());
    // Without its claim the window is not found (Vizirad starts another
    // Fan): said in the status bar, with the window in view.
    // A claim kept in the program (no folder serves) is found, but the
    // reason and the way out are said the same way.
    QString claimError;
    if (!presence_->Claim())
        claimError = presence_->ErrorText();
    else
        claimError = presence_->Notice();
    if (!claimError.isEmpty())
        qWarning("Fan: %s", qPrintable(claimError));
    connect(presence_.get(), &WindowPresence::MessageReceived, this, [this](WindowMessage m) {
        if (m == WindowMessage::Close)
            close();
        else if (m == WindowMessage::BringToFront)
            ShowFromTray();
    });

    // Start stands on the left of the "or" so that it runs in every case; the other way round, a
    // claim error would skip the loading of the tables and the start of the line threads.
    showAtStart_ = app_->Start() || !claimError.isEmpty();
    // Written again after Start, whose own status text would otherwise replace the claim error.
    // Trimming drops the separator when there is no claim error.
    status_->setText(QStringList{claimError, app_->StatusText()}.join(QStringLiteral("  ")).trimmed());
    if (!app_->StartNotice().isEmpty())
        qWarning("Fan: %s", qPrintable(app_->StartNotice()));
    if (app_->SaveFault()) {
        // Edits that will not outlive the close are said where the
        // operator sees them, not only on stderr.
        auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), app_->StartNotice(), QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("SaveFaultBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        // Shown from the event loop, once the constructor is done. With the box as the timer's
        // context, nothing is called if the box is gone by then.
        QTimer::singleShot(0, box, &QMessageBox::show);
    }
    // Start has set the row count, the PWM and the period from the tables and "Fan.dat"; the spins
    // still hold the values they were built with.
    SyncFromApp();
    testTimer_->start();
    // Covers a quit that sends this window no close event; saved_ keeps the tables from being
    // written twice.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TFanForm::SaveTables);
}

TFanForm::~TFanForm()
{
    // The threads go before the window they call into.
    app_->Link().StopAll();
}

// Makes the widgets first and connects them last, so the values given to the spins here do not
// reach FanApp as input.
void TFanForm::BuildWindow()
{
    setWindowTitle(QStringLiteral("Koldane"));
    // Minimise and maximise, no close button: Fan lives until the session ends.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowMinMaxButtonsHint);
    resize(976, 770);

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    auto* left = new QWidget(central);
    left->setObjectName(QStringLiteral("LeftPanel"));
    left->setFixedWidth(230);
    auto* col = new QVBoxLayout(left);
    col->setContentsMargins(4, 4, 4, 4);

    auto* picture = new QLabel(left);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(QPixmap(QStringLiteral(":/fan/fan_logo.gif")));
    col->addWidget(picture);

    col->addWidget(new QLabel(QStringLiteral("Number of fans"), left));
    rowQuEdit_ = MakeSpin(left, "RowQuEdit", FanApp::kRowsMin, FanApp::kRowsMax, 1);
    col->addWidget(rowQuEdit_);

    col->addWidget(new QLabel(QStringLiteral("PWM common task (%)"), left));
    auto* keepRow = new QHBoxLayout;
    keepEdit_ = MakeSpin(left, "KeepEdit", FanApp::kKeepMin, FanApp::kKeepMax, 0);
    keepRow->addWidget(keepEdit_);
    gif_ = new QLabel(left);
    gif_->setObjectName(QStringLiteral("GIFSShow2"));
    movie_ = new QMovie(QStringLiteral(":/fan/fan_spin.gif"), QByteArray(), gif_);
    gif_->setMovie(movie_);
    // Shows the first picture while the animation stands still; SyncFromApp starts it.
    movie_->jumpToFrame(0);
    keepRow->addWidget(gif_);
    col->addLayout(keepRow);

    lineView_ = new GridView(app_->Tables().LineGrid(), left);
    lineView_->setObjectName(QStringLiteral("LineGrid"));
    lineView_->setMaximumHeight(130);
    col->addWidget(lineView_);

    col->addWidget(new QLabel(QStringLiteral("Polling period (ms)"), left));
    sleepEdit_ = MakeSpin(left, "SleepEdit", FanApp::kSleepMin, FanApp::kSleepMax, FanApp::kSleepDefault);
    col->addWidget(sleepEdit_);

    auto* adrPanel = new QWidget(left);
    adrPanel->setObjectName(QStringLiteral("AdrPanel"));
    auto* adrCol = new QVBoxLayout(adrPanel);
    ventL_ = new QLabel(adrPanel);
    ventL_->setObjectName(QStringLiteral("VentL"));
    adrCol->addWidget(ventL_);
    auto* adrRow = new QHBoxLayout;
    adrRow->addWidget(new QLabel(QStringLiteral("Address"), adrPanel));
    adrEdit_ = MakeSpin(adrPanel, "AdrEdit", FanApp::kAdrMin, FanApp::kAdrMax, 1);
    adrRow->addWidget(adrEdit_);
    sendAdrB_ = new QPushButton(QStringLiteral("Send"), adrPanel);
    sendAdrB_->setObjectName(QStringLiteral("SendAdrB"));
    adrRow->addWidget(sendAdrB_);
    adrCol->addLayout(adrRow);
    col->addWidget(adrPanel);

    hideBut_ = new QPushButton(QStringLiteral("Hide"), left);
    hideBut_->setObjectName(QStringLiteral("HideBut"));
    col->addWidget(hideBut_);
    col->addStretch(1);
    row->addWidget(left);

    mainView_ = new GridView(app_->Tables().MainGrid(), central);
    mainView_->setObjectName(QStringLiteral("MainGrid"));
    // The stretch gives the fan table all the width the fixed left panel does not take.
    row->addWidget(mainView_, 1);
    setCentralWidget(central);

    status_ = new QLabel(QStringLiteral("Start"), this);
    status_->setObjectName(QStringLiteral("StatusPanel0"));
    statusBar()->addWidget(status_, 1);

    testTimer_ = new QTimer(this);
    testTimer_->setObjectName(QStringLiteral("TestTimer"));
    testTimer_->setInterval(kTestIntervalMs);
    connect(testTimer_, &QTimer::timeout, this, &TFanForm::TestTimerTimer);

    tray_ = new QSystemTrayIcon(this);
    tray_->setObjectName(QStringLiteral("CTrayIcon"));
    tray_->setIcon(QIcon(QPixmap(QStringLiteral(":/fan/fan_spin.gif"))));
    tray_->setToolTip(QStringLiteral("Koldane"));
    // Without a system tray the icon stays hidden, and the later tests of isVisible then leave out
    // the balloon and the hiding on minimise.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray_->show();
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason) { ShowFromTray(); });
    connect(tray_, &QSystemTrayIcon::messageClicked, this, &TFanForm::ShowFromTray);

    // The row count waits for Enter or the loss of focus, as it resizes the table: typing 12 must
    // not pass through a table of 1 row. The other spins act on each change.
    connect(rowQuEdit_, &QSpinBox::editingFinished, this, &TFanForm::RowQuEdit1Enter);
    connect(sleepEdit_, &QSpinBox::valueChanged, this, &TFanForm::SleepEditChange);
    connect(adrEdit_, &QSpinBox::valueChanged, this, [this] {
        if (!syncing_)
            app_->SetAdrEdit(adrEdit_->value());
    });
    connect(keepEdit_, &QSpinBox::valueChanged, this, &TFanForm::KeepEditChange);
    connect(sendAdrB_, &QPushButton::clicked, this, &TFanForm::SendAdrBClick);
    connect(hideBut_, &QPushButton::clicked, this, &TFanForm::HideButClick);
    connect(&app_->Tables().MainGrid(), &GridModel::currentChanged, this, &TFanForm::MainGridCellChanged);
    app_->Tables().LineGrid().OnEdited = [this](GridModel&, int, int) { LineGridEndCellEdit(); };
}

// Copies FanApp's values into the widgets. setValue emits valueChanged at once when the value
// differs, so without syncing_ each line would call a handler, and KeepEditChange would come back
// here before the remaining spins are set.
void TFanForm::SyncFromApp()
{
    syncing_ = true;
    rowQuEdit_->setValue(app_->RowQuEdit());
    keepEdit_->setValue(app_->KeepEdit());
    sleepEdit_->setValue(app_->SleepEdit());
    adrEdit_->setValue(app_->AdrEdit());
    ventL_->setText(app_->VentL());
    syncing_ = false;
    // The animation follows the PWM value: 0 stops it, 1 to 100 runs it.
    if (app_->AnimationRunning())
        movie_->start();
    else
        movie_->stop();
}

QString TFanForm::StatusPanelText() const { return status_->text(); }

// The count is stored first because RowQuEditLeft takes it from there. Going from 3 fans to 5
// fills rows 4 and 5 from row 3, if that row holds a line and an address.
void TFanForm::RowQuEdit1Enter()
{
    app_->SetRowQuEdit(rowQuEdit_->value());
    app_->RowQuEditLeft();
}

void TFanForm::SleepEditChange()
{
    if (syncing_)
        return;
    app_->SetSleepEdit(sleepEdit_->value());
}

void TFanForm::KeepEditChange()
{
    if (syncing_)
        return;
    app_->SetKeepEdit(keepEdit_->value());
    // Brings the animation in step, for example when the value goes from 0 to 30.
    SyncFromApp();
}

void TFanForm::MainGridCellChanged(int col, int row)
{
    app_->CurrentCellChanged(col, row - app_->Tables().MainGrid().FixedRows());
    // The new cell may have changed the address and the fan's label. A row without a readable
    // address changes the label but leaves the address as it was.
    SyncFromApp();
}

// The address goes to the line of the row FanApp remembers, which is the last one selected with a
// readable address.
void TFanForm::SendAdrBClick()
{
    app_->SetAdrEdit(adrEdit_->value());
    app_->SendAddress();
}

void TFanForm::HideButClick() { hide(); }

void TFanForm::TestTimerTimer()
{
    const FanApp::Check c = app_->TestTimer();
    // Runs even when there is no balloon, since the check may have taken a new PWM value or period
    // from "Fan.dat".
    SyncFromApp();
    if (c.balloon.isEmpty())
        return;
    // Kept even where no tray icon can show it.
    lastBalloon_ = c.balloon;
    if (tray_->isVisible())
        tray_->showMessage(QStringLiteral("Attention"), c.balloon, QSystemTrayIcon::Critical, kBalloonMs);
}

// FanApp has read all the lines again by the time this reports; the text is that of the first bad
// COM cell, and the ports of the good cells are already taken.
void TFanForm::LineGridEndCellEdit()
{
    const QString error = app_->LineEdited();
    if (error.isEmpty())
        return;
    lastError_ = error;
    auto* box = new QMessageBox(QMessageBox::Critical, windowTitle(), error, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once, unlike exec, so the edit that led here can finish; the box deletes itself
    // when closed.
    box->open();
}

void TFanForm::ShowFromTray()
{
    // In the normal state, wherever the operator left it.
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    BringToOperator(*this);
}

void TFanForm::SaveTables()
{
    if (saved_)
        return;
    // Set before the saving, so the first call is the only one that writes, even if it fails.
    saved_ = true;
    QString error;
    if (!app_->Close(&error))
        qWarning("Fan: %s", qPrintable(error));
}

// Saves before Closed is emitted, so whoever listens finds the saving already done.
void TFanForm::closeEvent(QCloseEvent* event)
{
    SaveTables();
    event->accept();
    emit Closed();
}

void TFanForm::showEvent(QShowEvent* event)
{
    app_->Shared().WindowVisible.store(true);
    QMainWindow::showEvent(event);
}

void TFanForm::hideEvent(QHideEvent* event)
{
    // A window the system minimised is still there; one hidden to the
    // tray gets no cell updates.
    if (!event->spontaneous())
        app_->Shared().WindowVisible.store(false);
    QMainWindow::hideEvent(event);
}

void TFanForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Hides only where a tray icon can bring the window back. The hiding waits for the event loop,
    // so that the state change is finished first; it is the program's own hide, so hideEvent then
    // clears WindowVisible.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_->isVisible())
        QTimer::singleShot(0, this, &QWidget::hide);  // minimise to the tray
}

}  // namespace vz::fan
