/*
 * Builds the window and ties three strands of work to it. Timer1 ticks the watchdog, whose
 * callbacks fill the log, the tray hint and the balloons. HID changes rebuild the USB list and
 * select the station, and its reports go to station_, while MeteoTimer sends heartbeats and runs
 * the station's file step. device_ is borrowed from hid_ and is dropped whenever the devices are
 * released. ShowRunningWardelOrTell stands apart and serves a second start of the program.
 */
#include "watchdog/wardel_form.h"

#include "platform/grid/grid_view.h"
#include "platform/paths/paths.h"
#include "platform/presence/presence.h"
#include "platform/stacking/to_operator.h"
#include "platform/text/format.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace vz::wardel {

namespace {

constexpr int kMeteoIntervalMs = 30000;

// The panel becomes the parent of body and so deletes it; callers may pass a widget made without a
// parent. The stretch of 1 gives body the height the caption leaves.
QWidget* Panel(QWidget* parent, const char* name, const QString& caption, QWidget* body)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(2, 2, 2, 2);
    auto* label = new QLabel(caption, panel);
    label->setAlignment(Qt::AlignCenter);
    col->addWidget(label);
    body->setParent(panel);
    col->addWidget(body, 1);
    return panel;
}

}  // namespace

// Three shapes around the centre (16, 16), painted from the largest to the smallest, since each
// covers part of the one before. A QPixmap needs the GUI application to exist already.
QIcon WardelIcon()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 90, 40), 2));
    p.setBrush(QColor(60, 170, 90));
    p.drawEllipse(QRectF(2, 8, 28, 16));
    p.setBrush(QColor(250, 250, 250));
    p.drawEllipse(QRectF(10, 10, 12, 12));
    p.setBrush(QColor(20, 40, 30));
    p.drawEllipse(QRectF(13.5, 13.5, 5, 5));
    return QIcon(pm);
}

TFWardel::TFWardel(Options options, QWidget* parent)
    : QWidget(parent), programDir_(options.programDir.isEmpty() ? ExeDir() : options.programDir)
{
    setObjectName(QStringLiteral("FWardel"));
    station_.WindowVisible = false;  // until the window is shown
    watch_ = std::make_unique<Watchdog>(options.argument, options.probe, options.starter);
    watch_->Fault = options.fault;
    hid_ = new HidController(options.hid ? std::move(options.hid) : MakeSystemHidBackend(), this);
    // Must come before the callbacks and the claim below: they use logMemo_, tray_ and the window
    // title set in there.
    BuildWindow();

    // Set before Create(), which already logs a line and sets a hint.
    watch_->OnLog = [this](const QString& line) { logMemo_->appendPlainText(line); };
    watch_->OnHint = [this](const QString& hint) { tray_->setToolTip(hint); };
    watch_->OnBalloon = [this](const Balloon& b) {
        // Kept even when no tray icon is visible, so LastBalloon() tells what would have been
        // shown.
        lastBalloon_ = b;
        if (tray_->isVisible())
            tray_->showMessage(b.title, b.text,
                               b.icon == BalloonIcon::Error ? QSystemTrayIcon::Critical : QSystemTrayIcon::Warning,
                               b.timeoutMs);
    };

    presence_ = std::move(options.claim);
    if (!presence_)
        presence_ = std::make_shared<WindowPresence>(QStringLiteral("TFWardel"), windowTitle());
    // A claim the program already holds is not made again. A refused one does not stop the window;
    // it is only logged, after Create(), so that it follows the first status line.
    const bool claimed = presence_->IsClaimed() || presence_->Claim();
    connect(presence_.get(), &WindowPresence::MessageReceived, this, [this](WindowMessage m) {
        if (m == WindowMessage::BringToFront)
            ShowFromTray();
    });

    // FormCreate
    watch_->Create();
    if (!claimed)
        watch_->LogLine(presence_->ErrorText());
    else if (!presence_->Notice().isEmpty())  // no folder serves: said, with the way out
        watch_->LogLine(presence_->Notice());
    station_.FillGrid();
    timer1_->start();

    // Connected before the watching starts, so no signal sent from then on is missed.
    connect(hid_, &HidController::DeviceChange, this, &TFWardel::HidCtlDeviceChange);
    connect(hid_, &HidController::DeviceData, this, &TFWardel::HidCtlDeviceData);
    hid_->StartWatching(options.deviceWatchMs);
}

// hid_ is a child object, deleted by the base class only after station_ and the other members are
// gone. Releasing here happens while they still exist.
TFWardel::~TFWardel() { hid_->Release(); }

QString TFWardel::HandOverPath() const { return JoinPath(programDir_, QString::fromUtf16(kHandOverFile)); }

void TFWardel::BuildWindow()
{
    setWindowTitle(QString::fromLatin1(kTitle));
    // A dialog-style frame with only the minimise button.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    // Set before the move below, which subtracts half the size: rect().center() is (235, 265) for
    // 472 by 531.
    setFixedSize(472, 531);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(2, 2, 2, 2);
    auto* splitter = new QSplitter(Qt::Vertical, this);

    logMemo_ = new QPlainTextEdit;
    logMemo_->setObjectName(QStringLiteral("LogMemo"));
    logMemo_->setReadOnly(true);
    splitter->addWidget(Panel(splitter, "StatusPanel", QStringLiteral("Vizirad status"), logMemo_));

    gridView_ = new GridView(station_.Grid());
    gridView_->setObjectName(QStringLiteral("Grid"));
    splitter->addWidget(Panel(splitter, "WeatherPanel", QStringLiteral("Weather data"), gridView_));

    devListBox_ = new QListWidget;
    devListBox_->setObjectName(QStringLiteral("DevListBox"));
    splitter->addWidget(Panel(splitter, "UsbPanel", QStringLiteral("USB list"), devListBox_));
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    splitter->setStretchFactor(2, 1);
    col->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    button1_ = new QPushButton(QStringLiteral("Hide"), this);
    button1_->setObjectName(QStringLiteral("Button1"));
    bottom->addWidget(button1_);
    col->addLayout(bottom);

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(kWatchIntervalMs);
    connect(timer1_, &QTimer::timeout, this, &TFWardel::Timer1Timer);

    // Not started here: DevListBoxClick starts it once a row is selected.
    meteoTimer_ = new QTimer(this);
    meteoTimer_->setObjectName(QStringLiteral("MeteoTimer"));
    meteoTimer_->setInterval(kMeteoIntervalMs);
    connect(meteoTimer_, &QTimer::timeout, this, &TFWardel::MeteoTimerTimer);

    tray_ = new QSystemTrayIcon(WardelIcon(), this);
    tray_->setObjectName(QStringLiteral("CTrayIcon"));
    tray_->setToolTip(QString::fromLatin1(kTitle));
    // Whether the icon is visible later decides if balloons are shown and if minimising hides the
    // window.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        tray_->show();
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason) { ShowFromTray(); });
    connect(tray_, &QSystemTrayIcon::messageClicked, this, &TFWardel::ShowFromTray);

    connect(button1_, &QPushButton::clicked, this, &TFWardel::Button1Click);
    connect(devListBox_, &QListWidget::itemClicked, this, &TFWardel::DevListBoxClick);
}

void TFWardel::Timer1Timer() { watch_->Tick(); }

void TFWardel::Button1Click() { hide(); }

void TFWardel::ShowFromTray()
{
    // In the normal state, wherever the operator left it.
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    BringToOperator(*this);
}

// Rebuilds everything from nothing rather than comparing lists. The click handler is called by
// hand at the end, because selecting a row in code sends no itemClicked.
void TFWardel::HidCtlDeviceChange()
{
    // Stopped first, so heartbeats stay off if no row gets selected, and otherwise start again
    // with a full interval.
    meteoTimer_->stop();
    station_.ResetFrame();
    // Every listed device goes; the selected one with them.
    hid_->Release();
    // Cleared at once, as SendReport would otherwise write to a device that is gone.
    device_ = nullptr;
    devListBox_->clear();
    // Row n of the list box stands for listed_[n], so both are emptied and filled together.
    listed_.clear();
    HidCtlEnumerate();
    if (devListBox_->count() > 0)
        DevListBoxClick();
}

void TFWardel::HidCtlEnumerate()
{
    int station = -1;
    for (const HidDeviceInfo& d : hid_->Enumerate()) {
        const bool isStation = d.vendorId == kStationVendorId && d.productId == kStationProductId;
        const QString product = isStation ? QString::fromUtf16(kStationProduct) : d.product;
        // The ids are padded to four hex digits: 0x12 appears as 0012.
        devListBox_->addItem(product + QStringLiteral("-") +
                             Format("Device VID=%.4x PID=%.4x", int(d.vendorId), int(d.productId)));
        listed_.push_back(d);
        // With several stations the last one listed wins. The index is taken after the push, so
        // the third device gives 2.
        if (isStation)
            station = int(listed_.size()) - 1;
    }
    if (station >= 0)
        devListBox_->setCurrentRow(station);
}

// Turns the current row into device_. With no valid row device_ becomes null, which SendReport
// takes as nothing to do.
void TFWardel::SelectDevice()
{
    const int row = devListBox_->currentRow();
    if (row < 0 || row >= int(listed_.size())) {
        device_ = nullptr;
        return;
    }
    device_ = hid_->Select(listed_[size_t(row)]);
}

// Runs on a click, after a device change and each time the window becomes active, so the same
// device may be selected and sent the initial report repeatedly.
void TFWardel::DevListBoxClick()
{
    SelectDevice();
    if (devListBox_->count() == 0 || devListBox_->currentRow() < 0)
        return;
    SendReport(QString::fromUtf16(kInitReport));
    SendReport(QString::fromUtf16(kHeartbeatReport));
    // Starting a running QTimer begins its interval anew, so frequent activation would keep
    // putting off the next tick.
    if (!meteoTimer_->isActive())
        meteoTimer_->start();
}

void TFWardel::SendReport(const QString& text)
{
    if (!device_)
        return;
    // Caps the report at 65 bytes: a device length of 9 stays 9, while 513 becomes 65. Lengths
    // below 2 send nothing.
    const int length = std::min(device_->OutputReportLength(), 65);
    if (length < 2)
        return;
    device_->Write(ReportFromText(text, length));
}

void TFWardel::HidCtlDeviceData(const QByteArray& report) { station_.DeviceData(report); }

void TFWardel::MeteoTimerTimer()
{
    // Does nothing without a device, but the file step below still runs. A failure there is only
    // logged, and the timer keeps running.
    SendReport(QString::fromUtf16(kHeartbeatReport));
    QString error;
    if (station_.MeteoTick(HandOverPath(), &error) == WeatherStation::FileAction::Failed)
        qWarning("Wardel: %s", qPrintable(error));
}

void TFWardel::showEvent(QShowEvent* event)
{
    station_.WindowVisible = true;
    QWidget::showEvent(event);
}

void TFWardel::hideEvent(QHideEvent* event)
{
    // A spontaneous hide comes from the window system, for instance on minimising, and leaves the
    // flag set. Only a hide by the program itself, such as the Hide button, clears it.
    if (!event->spontaneous())
        station_.WindowVisible = false;
    QWidget::hideEvent(event);
}

void TFWardel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The event comes on losing activation too, hence the second test. The type is checked first
    // because setting the title in BuildWindow also leads here, before tray_ exists.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        DevListBoxClick();  // FormActivate
    // Without a visible icon the window stays minimised, as hiding it would leave no icon to bring
    // it back. The zero timer lets the state change finish before the hide.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_->isVisible())
        QTimer::singleShot(0, this, &QWidget::hide);  // minimise to the tray
}

int ShowRunningWardelOrTell()
{
    QString why;
    if (ShowRunningWardel(&why))
        return 0;
    // Logged before the box opens, since exec() returns only when the box is closed.
    qWarning("Wardel: another Wardel of this user runs; its window cannot be shown from here: %s", qPrintable(why));
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kTitle),
                    QStringLiteral("Another Wardel observer of this user runs, but its window could not be shown: %1. "
                                   "Look for it in the tray or among the minimised windows; where it cannot be "
                                   "found, end that Wardel and start Wardel again.")
                        .arg(why),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("RunningWardelUnreached"));
    // Modal on purpose: this is a second start that watches nothing, polls
    // nothing and holds no claim (the running Wardel, another process, goes
    // on untouched); it ends when the box closes, or at a stop signal, which
    // leaves the box's loop (main.cpp), so a log-out waits for no answer.
    box.exec();
    return 1;
}

}  // namespace vz::wardel
