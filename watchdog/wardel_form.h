#pragma once
// Wardel's window: the watch log, the "Weather data" grid and the USB list,
// with the tray icon it lives in. The watch and the weather logic are in
// watchdog.h and weather.h; the window runs their timers and forwards the
// HID events.
#include "watchdog/hid.h"
#include "watchdog/watchdog.h"
#include "watchdog/weather.h"

#include <QWidget>

#include <memory>
#include <vector>

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

namespace vz {
class GridView;
class WindowPresence;
}

namespace vz::wardel {

class TFWardel : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString argument;    // the first command-line argument
        QString programDir;  // folder of "WM.txt"
        Watchdog::WindowProbe probe = WatchedWindowExists;
        Watchdog::Starter starter = [](const QString& c) { return StartWatchedProgram(c); };
        Watchdog::FaultProbe fault = WatchFault;
        std::unique_ptr<HidBackend> hid;  // the system's when empty
        int deviceWatchMs = 2000;
        // The window's claim, made by the program first of all (ClaimWardel);
        // made here when empty.
        std::shared_ptr<WindowPresence> claim;
    };

    explicit TFWardel(Options options, QWidget* parent = nullptr);
    ~TFWardel() override;

    Watchdog& Watch() { return *watch_; }
    WeatherStation& Station() { return station_; }
    HidController& Hid() { return *hid_; }
    HidDevice* Device() const { return device_; }
    QString HandOverPath() const;

    QPlainTextEdit* LogMemo() const { return logMemo_; }
    QListWidget* DevListBox() const { return devListBox_; }
    GridView* GridViewWidget() const { return gridView_; }
    QPushButton* Button1() const { return button1_; }
    QTimer* Timer1() const { return timer1_; }
    QTimer* MeteoTimer() const { return meteoTimer_; }
    QSystemTrayIcon* TrayIcon() const { return tray_; }
    // The last balloon shown (for a look from outside).
    Balloon LastBalloon() const { return lastBalloon_; }

    // ---- Event handlers ----
    void Timer1Timer();
    void Button1Click();
    void ShowFromTray();
    void HidCtlDeviceChange();
    void HidCtlEnumerate();
    void DevListBoxClick();
    void HidCtlDeviceData(const QByteArray& report);
    void MeteoTimerTimer();
    // Sends an output report to the selected device.
    void SendReport(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildWindow();
    void SelectDevice();

    QString programDir_;
    std::unique_ptr<Watchdog> watch_;
    WeatherStation station_;
    HidController* hid_ = nullptr;
    HidDevice* device_ = nullptr;
    std::vector<HidDeviceInfo> listed_;
    QPlainTextEdit* logMemo_ = nullptr;
    QListWidget* devListBox_ = nullptr;
    GridView* gridView_ = nullptr;
    QPushButton* button1_ = nullptr;
    QTimer* timer1_ = nullptr;
    QTimer* meteoTimer_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    std::shared_ptr<WindowPresence> presence_;
    Balloon lastBalloon_;
};

// The tray icon of Wardel, drawn here.
QIcon WardelIcon();

// Wardel started while another of this user runs: the running one is asked
// to show its window. Where it cannot be asked, the operator, who started
// this one to see it, is told so in a box, with the way out; this one ends
// when the box is closed. The program's exit code.
int ShowRunningWardelOrTell();

}  // namespace vz::wardel
