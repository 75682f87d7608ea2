#pragma once
// Fan's window: the fan table, the line table, the common task, the polling
// pause, the address panel, the status bar and the tray icon. The logic is
// FanApp's; the window shows its state and forwards its events.
#include "fan/fan_app.h"

#include <QMainWindow>
#include <QString>

#include <memory>

class QLabel;
class QMovie;
class QPushButton;
class QSpinBox;
class QSystemTrayIcon;
class QTimer;

namespace vz {
class GridView;
class WindowPresence;
}

namespace vz::fan {

class TFanForm : public QMainWindow {
    Q_OBJECT
public:
    // Runs the start-up at once (tables, files, threads).
    explicit TFanForm(FanApp::Options options, QWidget* parent = nullptr);
    ~TFanForm() override;

    // Whether the window is to be shown at start (no fan table yet).
    bool ShowAtStart() const { return showAtStart_; }
    FanApp& App() { return *app_; }

    // Components by their names.
    QSpinBox* RowQuEdit() const { return rowQuEdit_; }
    QSpinBox* KeepEdit() const { return keepEdit_; }
    QSpinBox* SleepEdit() const { return sleepEdit_; }
    QSpinBox* AdrEdit() const { return adrEdit_; }
    QLabel* VentL() const { return ventL_; }
    QPushButton* SendAdrB() const { return sendAdrB_; }
    QPushButton* HideBut() const { return hideBut_; }
    QMovie* Animation() const { return movie_; }
    GridView* MainGridView() const { return mainView_; }
    GridView* LineGridView() const { return lineView_; }
    QString StatusPanelText() const;
    QTimer* TestTimer() const { return testTimer_; }
    QSystemTrayIcon* TrayIcon() const { return tray_; }
    // The last balloon and error message shown (for a look from outside).
    QString LastBalloon() const { return lastBalloon_; }
    QString LastError() const { return lastError_; }

    // ---- Event handlers ----
    void RowQuEdit1Enter();
    void SleepEditChange();
    void KeepEditChange();
    void SendAdrBClick();
    void HideButClick();
    void TestTimerTimer();
    void LineGridEndCellEdit();
    // A press on the tray icon or a click on a balloon.
    void ShowFromTray();

signals:
    // The window closed (its tables are saved); the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildWindow();
    void SyncFromApp();
    void MainGridCellChanged(int col, int row);
    void SaveTables();

    std::unique_ptr<FanApp> app_;
    bool showAtStart_ = false;
    bool saved_ = false;
    bool syncing_ = false;
    QSpinBox* rowQuEdit_ = nullptr;
    QSpinBox* keepEdit_ = nullptr;
    QSpinBox* sleepEdit_ = nullptr;
    QSpinBox* adrEdit_ = nullptr;
    QLabel* ventL_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* gif_ = nullptr;
    QMovie* movie_ = nullptr;
    QPushButton* sendAdrB_ = nullptr;
    QPushButton* hideBut_ = nullptr;
    GridView* mainView_ = nullptr;
    GridView* lineView_ = nullptr;
    QTimer* testTimer_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<WindowPresence> presence_;
    QString lastBalloon_;
    QString lastError_;
};

}  // namespace vz::fan
